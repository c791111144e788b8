#pragma once

#include "kit/AccessibleItemSource.h"

#include <QAccessibleWidget>
#include <unordered_map>

// The screen reader's view of a widget that is an AccessibleItemSource: the widget with the source's role,
// and one child per item (role accessibleItemRole, name and place from the item; selectable, and selected and
// focused while it is the selected item of the focused widget). Children are made when asked for and kept
// until the source's version changes. selectionMoved() tells screen readers that the keyboard selected an
// item, as the focus moving to it.
class AccessibleItems : public QAccessibleWidget {
public:
    AccessibleItems(QWidget* widget, const AccessibleItemSource& source);
    ~AccessibleItems() override;

    [[nodiscard]] int childCount() const override;
    [[nodiscard]] QAccessibleInterface* child(int index) const override;
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override;
    [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override;
    [[nodiscard]] QAccessibleInterface* focusChild() const override;

    /// The items as the source gives them now.
    [[nodiscard]] const std::vector<AccessibleItemSource::Item>& items() const;
    [[nodiscard]] QWidget* itemWidget() const { return widget(); }

    /// After the widget's selection moved to item `id` while the widget has the focus: screen readers hear
    /// of the focus going to that item. Nothing while accessibility is off or when no item has that id.
    static void selectionMoved(QWidget& widget, uint64_t id);

private:
    void refresh() const;

    mutable uint64_t m_version = 0;
    mutable bool m_read = false;
    mutable std::vector<AccessibleItemSource::Item> m_items;
    mutable std::unordered_map<uint64_t, QAccessible::Id> m_children;
};
