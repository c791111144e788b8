#pragma once

#include <QString>
#include <functional>

// One line of a pop-up menu built at the moment of the click: an item (title shown as is, enabled exactly as
// given, an action) or a separator.
struct MenuEntry {
    enum class Kind { Item, Separator };

    Kind kind = Kind::Separator;
    QString title;
    bool enabled = false;
    std::function<void()> action;
    /// The item's name where `title` holds it, else empty: the menu cuts this part of the title only, in its
    /// middle, so that a long name cannot make the menu a screen wide.
    QString name;

    [[nodiscard]] static MenuEntry item(QString title, bool enabled, std::function<void()> action,
                                        QString name = {}) {
        return {Kind::Item, std::move(title), enabled, std::move(action), std::move(name)};
    }
    [[nodiscard]] static MenuEntry separator() { return {}; }

    /// The most a name takes of a menu entry, in logical pixels: about a legend row's.
    static constexpr double nameRoom = 280;
};
