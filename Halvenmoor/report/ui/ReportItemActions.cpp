/*
 * Wires a report page's chart context-menu and preview hooks to the app's item menu actions.
 * attach builds the actions once and installs two lambdas that fetch the page's current report at
 * call time, so they follow a model swapped in later by setReport. popUp and preview do the checks
 * and hand off to the menu builder or the preview action.
 */
#include "report/ui/ReportItemActions.h"

#include "report/ReportModel.h"
#include "report/ui/ItemMenu.h"
#include "report/ui/ReportView.h"
#include "tree/FileTree.h"

#include <QMenu>
#include <QPointer>

namespace hv {

void ReportItemActions::attach(ReportView& page, std::shared_ptr<FileManagerActions> fileManager) {
    const ItemContextMenu::Actions actions = ItemContextMenu::appActions(std::move(fileManager));
    ReportView::Hooks& hooks = page.hooks();
    // The page is held as a QPointer, so a hook fired after the page is destroyed does nothing.
    hooks.chartContextMenu = [page = QPointer<ReportView>(&page), actions](QPoint global,
                                                                           std::optional<SegmentKey> target) {
        if (page) popUp(*page->report(), target, global, page, actions);
    };
    hooks.preview = [page = QPointer<ReportView>(&page), actions](NodeRef node) {
        if (page) preview(*page->report(), node, actions);
    };
}

QMenu* ReportItemActions::popUp(ReportModel& report, std::optional<SegmentKey> target, QPoint global,
                                QWidget* parent, ItemContextMenu::Actions actions) {
    // Group keys such as small items or hidden space yield no menu; only a node key goes on.
    if (!target || target->variant != SegmentKey::Variant::node) return nullptr;
    const std::vector<ItemContextMenu::Entry> entries =
        ItemContextMenu::entries(report, target->ref, actions);
    // A node with no applicable entries shows nothing rather than an empty menu.
    if (entries.empty()) return nullptr;
    QMenu* menu = ItemMenu::build(entries, parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(global);
    return menu;
}

void ReportItemActions::preview(ReportModel& report, NodeRef node, const ItemContextMenu::Actions& actions) {
    const FileTree& tree = report.tree();
    // Detached or invalid nodes, including a stale hover, are skipped before their path is read.
    if (!actions.preview || node.isNone() || !tree.isValid(node) || !tree.isAttached(node)) return;
    actions.preview(tree.pathBytes(node));
}

} // namespace hv
