/*
 * Builds the context menu of one report item as a list of entries, each with a title, a shown
 * shortcut, an enabled flag and a deferred action. entries checks the node first. Actions that
 * change the report go through onReport, which holds the report by QPointer and checks the node
 * again when the action finally runs. Preview and reveal instead capture the path string read when
 * the menu is built. appActions supplies the app's outside actions, and the page shares
 * displayName and the two shortcut functions.
 */
#include "report/ItemContextMenu.h"

#include "model/DisplayText.h"
#include "model/Source.h"
#include "platform/FileManagerActions.h"
#include "report/QuickLook.h"
#include "report/ReportModel.h"
#include "tree/FileTree.h"

#include <QCoreApplication>
#include <QPointer>

namespace hv {

namespace {

QString tr(const char* text, const char* comment) {
    return QCoreApplication::translate("ItemContextMenu", text, comment);
}

// A node is live only if it is not none, is still valid in the tree and is attached to it; a stale
// or detached node fails here.
bool isLiveNode(const ReportModel& report, NodeRef node) {
    return !node.isNone() && report.tree().isValid(node) && report.tree().isAttached(node);
}

// Runs `body` on the report while it and the node still exist.
std::function<void()> onReport(ReportModel& report, NodeRef node, std::function<void(ReportModel&)> body) {
    // The QPointer turns null if the report is destroyed before the entry is chosen, so the
    // closure skips body rather than touching a deleted object. The node is checked again because
    // the tree may have changed since the menu opened.
    return [weak = QPointer<ReportModel>(&report), node, body = std::move(body)] {
        ReportModel* r = weak.data();
        if (r && isLiveNode(*r, node)) body(*r);
    };
}

} // namespace

QKeySequence ItemContextMenu::collectShortcut() {
    return QKeySequence(Qt::CTRL | Qt::Key_Delete);
}

QKeySequence ItemContextMenu::previewShortcut() {
    return QKeySequence(Qt::Key_Space);
}

QString ItemContextMenu::displayName(const ReportModel& report, NodeRef node) {
    // The root's entry shows the source's name, not its name in the tree.
    if (node == report.tree().root()) return report.source()->name();
    return QString::fromStdString(report.tree().name(node));
}

ItemContextMenu::Actions ItemContextMenu::appActions(std::shared_ptr<FileManagerActions> fileManager) {
    return {[](const std::string& path) { QuickLook::shared().toggle(path); }, std::move(fileManager)};
}

std::vector<ItemContextMenu::Entry> ItemContextMenu::entries(ReportModel& report, NodeRef node,
                                                             Actions actions) {
    if (!isLiveNode(report, node)) return {};
    const FileTree& tree = report.tree();
    const QString name = displayName(report, node);
    // The item's path as it was when the menu opened: what the person saw is what gets shown.
    const std::string path = tree.pathBytes(node);

    std::vector<Entry> entries;
    // Expanding the folder that is already the focus would change nothing, so that entry is left
    // out; files never get it.
    if (tree.isDirectory(node) && node != report.focus())
        entries.push_back(
            {Command::expand,
             tr("Expand “%1”", "Context menu item: zoom into a folder").arg(DisplayText::isolated(name)),
             {},
             true,
             onReport(report, node, [node](ReportModel& r) { r.navigate(node, std::nullopt, true); }),
             name});
    entries.push_back({Command::preview, tr("Preview", "Context menu item"), previewShortcut(), true,
                       [preview = std::move(actions.preview), path] {
                           if (preview) preview(path);
                       }});
    entries.push_back({Command::showInFileManager,
                       tr("Show in File Manager", "Context menu item"),
                       {},
                       true,
                       [fileManager = std::move(actions.fileManager), path] {
                           if (fileManager) fileManager->showItems({path});
                       }});
    entries.push_back({Command::openInTerminal,
                       tr("Open in Terminal", "Context menu item"),
                       {},
                       true,
                       onReport(report, node, [node](ReportModel& r) { r.openInTerminal(node); })});
    // Enabled is read from the deletion phase once, at build time: a menu left open keeps the
    // state of the moment it opened.
    entries.push_back({Command::collect,
                       tr("Put “%1” in the Waste bin", "Context menu item: put the item into the Waste bin")
                           .arg(DisplayText::isolated(name)),
                       collectShortcut(), !report.deletionPhase().isBusy(),
                       onReport(report, node, [node](ReportModel& r) { r.collect(node); }), name});
    return entries;
}

} // namespace hv
