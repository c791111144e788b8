/*
 * Exports the focused folder of a report to a CSV file. On the main thread it asks for a path,
 * records the focus as names from the root, and takes a snapshot of the tree; on a background pool
 * the snapshot is written out as an archive stream, read back into a tree of its own, the focus
 * found again by name, and the CSV written there. Errors and the final reveal come back through
 * postToMain with a QPointer, which is null once the exporter is gone.
 */
#include "report/CSVExporter.h"

#include "archive/CSVWriter.h"
#include "archive/TreeArchive.h"
#include "model/DisplayText.h"
#include "platform/BackgroundPool.h"
#include "platform/ErrorRecorder.h"
#include "platform/MainThread.h"
#include "report/ItemContextMenu.h"
#include "report/ReportModel.h"
#include "tree/FileTree.h"

#include <QPointer>
#include <stdexcept>
#include <system_error>

namespace hv {

namespace {

// The focus's subtree written from a copy: the snapshot is laid out as an archive stream and read back as a
// tree of its own, in which the focus is found again by its names.
void writeFromSnapshot(const TreeArchive::Snapshot& snapshot, const std::vector<std::string>& focusNames,
                       const std::string& path) {
    TreeArchive::Bytes bytes;
    // Reserved from the snapshot's stream size so appending chunks does not reallocate.
    bytes.reserve(size_t(snapshot.streamSize()));
    TreeArchive::write(snapshot, [&bytes](std::span<const uint8_t> chunk) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    });
    const std::vector<TreeArchive::Entry> entries =
        TreeArchive::read(std::make_shared<const TreeArchive::Bytes>(std::move(bytes)));
    // The snapshot holds one item, so only the first entry is built.
    if (entries.empty()) throw std::runtime_error("the scan result could not be copied");
    const std::unique_ptr<FileTree> copy = TreeArchive::buildTree(entries.front());
    // Names, not the NodeRef, since the copy is a different tree.
    const std::optional<NodeRef> focus = copy->lookup(focusNames);
    if (!focus) throw std::runtime_error("the folder is no longer part of the scan result");
    CSVWriter::write(*copy, *focus, path);
}

// What the person reads: the system's explanation where there is one.
QString explanation(const std::exception& e) {
    // A system_error shows its code's message; any other exception shows what().
    if (const auto* system = dynamic_cast<const std::system_error*>(&e))
        return QString::fromStdString(system->code().message());
    return QString::fromStdString(e.what());
}

} // namespace

void CSVExporter::fail(const std::shared_ptr<ErrorRecorder>& errors, QPointer<CSVExporter> self,
                       const std::exception& e) {
    // The recorder gets what(); the person gets the explanation.
    if (errors) errors->recordError(QString::fromStdString(e.what()), QStringLiteral("csv-export"));
    postToMain(std::move(self), [text = explanation(e)](CSVExporter& exporter) {
        if (exporter.m_services.showError) exporter.m_services.showError(text);
    });
}

CSVExporter::CSVExporter(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {}

QString CSVExporter::suggestedFileName(const QString& displayName) {
    QString name = displayName;
    // Slashes go and leading dots are stripped: ".config/x" becomes "configx.csv", and "..."
    // becomes ".csv".
    name.remove(QLatin1Char('/'));
    qsizetype dots = 0;
    while (dots < name.size() && name[dots] == QLatin1Char('.'))
        ++dots;
    name.remove(0, dots);
    return name + QStringLiteral(".csv");
}

QString CSVExporter::dialogTitle(const QString& displayName) {
    return tr("Export “%1” to CSV", "CSV export dialog title").arg(DisplayText::isolatedIfMixed(displayName));
}

QString CSVExporter::errorTitle() {
    return tr("Couldn't export the scan result", "CSV export error title");
}

void CSVExporter::exportCSV(const std::shared_ptr<ReportModel>& report) {
    // Without a report or a file chooser nothing happens.
    if (!report || !m_services.chooseFile) return;
    const QString name = ItemContextMenu::displayName(*report, report->focus());
    const std::optional<std::string> path = m_services.chooseFile(suggestedFileName(name), dialogTitle(name));
    // A cancelled dialog or empty path ends quietly.
    if (!path || path->empty()) return;

    // The dialog ran an event loop: the focus is read again, and the copy is taken now, on this thread.
    const FileTree& tree = report->tree();
    std::vector<std::string> focusNames;
    // The root is skipped, as the copy's lookup starts below its own root.
    for (const NodeRef node : tree.ancestry(report->focus()))
        if (node != tree.root()) focusNames.emplace_back(tree.nameBytes(node));
    std::shared_ptr<const TreeArchive::Snapshot> snapshot;
    try {
        // Taking the snapshot can throw; that failure is reported at once and nothing is queued.
        snapshot = std::make_shared<const TreeArchive::Snapshot>(
            std::vector<TreeArchive::Item>{{tree.rootPathBytes(), &tree}});
    } catch (const std::exception& e) {
        fail(m_services.errors, QPointer<CSVExporter>(this), e);
        return;
    }

    // Without a pool of its own the shared interactive one is used.
    BackgroundPool& pool = m_services.pool ? *m_services.pool : BackgroundPool::interactive();
    // Everything is captured by value; the task reaches the exporter only through the QPointer.
    pool.run([self = QPointer<CSVExporter>(this), errors = m_services.errors, snapshot = std::move(snapshot),
              focusNames = std::move(focusNames), path = *path] {
        try {
            writeFromSnapshot(*snapshot, focusNames, path);
        } catch (const std::exception& e) {
            // Returning here keeps a failed export from being revealed.
            fail(errors, self, e);
            return;
        }
        postToMain(self, [path](CSVExporter& exporter) {
            if (exporter.m_services.reveal) exporter.m_services.reveal(path);
        });
    });
}

} // namespace hv
