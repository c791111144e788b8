#pragma once

#include "look/MenuEntry.h"
#include "report/ItemContextMenu.h"

#include <QString>
#include <vector>

class QFont;
class QMenu;
class QWidget;

namespace hv {

/// Turns the item menu's entries into a pop-up menu, built at the moment it opens.
class ItemMenu {
public:
    /// A new menu (owned by `parent`, or by the caller without one) with one action per entry, in order, no
    /// separators: the title shown as it is ("&" stays an ampersand, no mnemonic), the shortcut shown beside
    /// it, enabled as the entry says. A chosen action runs after the menu has closed.
    [[nodiscard]] static QMenu* build(const std::vector<ItemContextMenu::Entry>& entries, QWidget* parent);
    /// `title` as a menu shows it literally.
    [[nodiscard]] static QString menuText(const QString& title);
    /// The entry's title with its name cut in the middle to at most `nameRoom` logical pixels in `font`, so
    /// that a long name cannot push the rest of the entry and the shortcuts off the screen.
    [[nodiscard]] static QString shownTitle(const ItemContextMenu::Entry& entry, const QFont& font);

    /// The most a name takes of an entry, in logical pixels: the same as in every other menu.
    static constexpr double nameRoom = MenuEntry::nameRoom;
};

} // namespace hv
