#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

// A widget that paints items of its own (chart segments, list rows) and lets screen readers see each as a
// child: a widget deriving from it gets an AccessibleItems interface (AccessibleRoles::install). Main thread.
class AccessibleItemSource {
public:
    struct Item {
        uint64_t id = 0; ///< stable while the item is shown: the same item keeps it across versions
        QString name;    ///< what a screen reader says
        QRect rect;      ///< in the widget's coordinates
        bool selected = false;
    };

    virtual ~AccessibleItemSource() = default;
    /// Changes whenever items() would give something else.
    [[nodiscard]] virtual uint64_t accessibleItemsVersion() const = 0;
    [[nodiscard]] virtual std::vector<Item> accessibleItems() const = 0;
    /// The role of the widget itself and of each item.
    [[nodiscard]] virtual QAccessible::Role accessibleRole() const = 0;
    [[nodiscard]] virtual QAccessible::Role accessibleItemRole() const { return QAccessible::ListItem; }
};
