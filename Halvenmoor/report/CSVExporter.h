#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hv {

class BackgroundPool;
class ErrorRecorder;
class ReportModel;

/// The "Export Scan Result to CSV…" command: asks for a file, writes the report's focus there as CSV in the
/// background, then shows the file in the file manager, or on failure records the error ("csv-export") and
/// tells the person. Main thread; owned by the shell for the life of the app.
///
/// The tree may change on the main thread while the file is written (Waste bin, live refresh), so the writer
/// works on a copy taken on the main thread when the file was chosen: the export holds the tree as it was
/// then, also when the report is closed or replaced meanwhile.
class CSVExporter final : public QObject {
    Q_OBJECT
public:
    struct Services {
        /// The save dialog: the suggested file name and the dialog's title in, the chosen absolute path
        /// (bytes) out, none when cancelled. Runs modally.
        std::function<std::optional<std::string>(const QString& suggestedName, const QString& title)>
            chooseFile;
        /// Shows the written file selected in the file manager.
        std::function<void(const std::string& path)> reveal;
        /// The failure alert with the system's explanation.
        std::function<void(const QString& explanation)> showError;
        /// Records failures; none: nothing is recorded.
        std::shared_ptr<ErrorRecorder> errors;
        /// Where the file is written; none: BackgroundPool::interactive().
        BackgroundPool* pool = nullptr;
    };

    explicit CSVExporter(Services services, QObject* parent = nullptr);

    /// Runs the command for `report` (nothing for none). Returns once the writing has started, or at once
    /// when the dialog was cancelled (then nothing is written, shown or recorded).
    void exportCSV(const std::shared_ptr<ReportModel>& report);

    /// The file name the dialog suggests for an item called `displayName`: the name with "/" taken out and
    /// without leading dots (so the file is neither hidden nor somewhere else), then ".csv".
    [[nodiscard]] static QString suggestedFileName(const QString& displayName);
    /// The dialog's title for an item called `displayName` ("Export “home” to CSV"): a title, not a
    /// sentence; the name is isolated only where it holds right-to-left text (DisplayText::isolatedIfMixed).
    [[nodiscard]] static QString dialogTitle(const QString& displayName);
    /// The title of the failure alert.
    [[nodiscard]] static QString errorTitle();

private:
    /// Records the failure (any thread), then shows it on the main thread while the exporter lives.
    static void fail(const std::shared_ptr<ErrorRecorder>& errors, QPointer<CSVExporter> self,
                     const std::exception& e);

    Services m_services;
};

} // namespace hv
