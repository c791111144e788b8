#pragma once

#include "layout/SegmentKey.h"
#include "report/ItemContextMenu.h"

#include <QPoint>
#include <memory>
#include <optional>

class QMenu;
class QWidget;

namespace hv {

class FileManagerActions;
class ReportModel;
class ReportView;

/// Plugs the item menu and the preview into a report page.
class ReportItemActions {
public:
    /// Sets the page's context-menu hook (the chart's segments and the legend's rows) to the item menu of
    /// a single node, and its space-key hook to QuickLook::shared()'s toggle of that node's file.
    static void attach(ReportView& page, std::shared_ptr<FileManagerActions> fileManager);

    /// Pops the item menu of `target` up at `global` (it deletes itself once closed) and returns it; none,
    /// and nothing shown, unless the target is one attached node (not the small-items group, not hidden
    /// space).
    static QMenu* popUp(ReportModel& report, std::optional<SegmentKey> target, QPoint global, QWidget* parent,
                        ItemContextMenu::Actions actions);
    /// Toggles the preview of `node` through `actions`, when it is an attached node of the report.
    static void preview(ReportModel& report, NodeRef node, const ItemContextMenu::Actions& actions);
};

} // namespace hv
