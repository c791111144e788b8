#pragma once

#include "tree/NodeRef.h"

#include <QKeySequence>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hv {

class FileManagerActions;
class ReportModel;

/// The menu of one item of a report (a chart segment or a legend row of a single node), as a table of
/// entries that a view turns into a pop-up menu. Built anew each time the menu opens, so the expand entry
/// and the Waste-bin entry follow the focus and the emptying phase of that moment; it keeps no state.
class ItemContextMenu {
public:
    enum class Command { expand, preview, showInFileManager, openInTerminal, collect };

    /// One entry. `title` is plain text (a name in it is shown as it is: the view escapes it for menus);
    /// `shortcut` is only shown, the page's own keys act on the hovered item.
    struct Entry {
        Command command;
        QString title;
        QKeySequence shortcut;
        bool enabled = true;
        std::function<void()> action;
        /// The item's name where `title` holds it, else empty: a view short of room cuts this part of the
        /// title only, so that what the entry does stays readable.
        QString name = {};
    };

    /// What the entries do outside the report. Each may be empty (the entry then does nothing).
    struct Actions {
        /// Shows or closes the preview of a file (absolute path, bytes).
        std::function<void(const std::string& path)> preview;
        /// Shows the item selected in the file manager.
        std::shared_ptr<FileManagerActions> fileManager;
    };

    /// The shortcut shown for putting an item into the Waste bin; the page uses the same key.
    [[nodiscard]] static QKeySequence collectShortcut();
    /// The shortcut shown for the preview; the page uses the same key.
    [[nodiscard]] static QKeySequence previewShortcut();

    /// The app's actions: the preview through QuickLook::shared(), the reveal through `fileManager`.
    [[nodiscard]] static Actions appActions(std::shared_ptr<FileManagerActions> fileManager);

    /// The entries for `node` of `report`, in menu order. The actions check the report and the node again
    /// when they run: a menu whose report or item is gone by then does nothing (preview and reveal use the
    /// path of the moment the menu opened). A node that is not an attached node of the report's tree gives
    /// no entries.
    [[nodiscard]] static std::vector<Entry> entries(ReportModel& report, NodeRef node, Actions actions);
    /// The name the menu shows for `node`: the source's name for the tree's root, else the node's name.
    [[nodiscard]] static QString displayName(const ReportModel& report, NodeRef node);
};

} // namespace hv
