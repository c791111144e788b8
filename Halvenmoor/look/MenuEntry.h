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

    [[nodiscard]] static MenuEntry item(QString title, bool enabled, std::function<void()> action) {
        return {Kind::Item, std::move(title), enabled, std::move(action)};
    }
    [[nodiscard]] static MenuEntry separator() { return {}; }
};
