/*
 * Shows a widget's painted items to screen readers as children. AccessibleItems caches the
 * source's items and rereads them only when accessibleItemsVersion changes. It keeps one
 * registered ItemInterface per item id and drops the interfaces whose id disappears. An
 * ItemInterface holds just the widget and the id, and looks its item up again through the widget's
 * AccessibleItems at every query, so it reports invalid once the item is gone. selectionMoved
 * sends a state change and a Focus event for the newly selected item.
 */
#include "kit/AccessibleItems.h"

#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

// One item of an AccessibleItems widget. It holds only the widget and the item's id and reads everything
// else from the widget's interface, so it stays right while the item's texts or place change.
class ItemInterface : public QAccessibleInterface {
public:
    ItemInterface(QWidget* widget, uint64_t id) : m_widget(widget), m_id(id) {}

    // Valid only while the owner's current items still contain this id; the lookup itself
    // refreshes them.
    [[nodiscard]] bool isValid() const override { return item() != nullptr; }
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override {
        // The QPointer is null once the widget is destroyed.
        return m_widget ? m_widget->window()->windowHandle() : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* parent() const override { return owner(); }
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QString text(QAccessible::Text t) const override {
        const AccessibleItemSource::Item* shown = item();
        return shown && t == QAccessible::Name ? shown->name : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    [[nodiscard]] QRect rect() const override {
        const AccessibleItemSource::Item* shown = item();
        if (!shown) return {};
        // Only the top-left corner is mapped to screen coordinates; the size carries over
        // unchanged.
        return {m_widget->mapToGlobal(shown->rect.topLeft()), shown->rect.size()};
    }
    [[nodiscard]] QAccessible::Role role() const override {
        // The cast fails once the widget's derived part is destroyed, and the role then falls back
        // to ListItem.
        const auto* source = dynamic_cast<const AccessibleItemSource*>(m_widget.data());
        return source ? source->accessibleItemRole() : QAccessible::ListItem;
    }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State s;
        const AccessibleItemSource::Item* shown = item();
        if (!shown) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = shown->selected;
        // Radio-button items also report their selection as checked.
        if (role() == QAccessible::RadioButton) {
            s.checkable = true;
            s.checked = shown->selected;
        }
        s.focused = shown->selected && m_widget->hasFocus();
        // An item with an empty rect counts as invisible even inside a visible widget.
        s.invisible = !m_widget->isVisible() || shown->rect.isEmpty();
        return s;
    }

private:
    [[nodiscard]] AccessibleItems* owner() const {
        // This is null when the widget's interface was not made by AccessibleItems.
        return m_widget ? dynamic_cast<AccessibleItems*>(QAccessible::queryAccessibleInterface(m_widget))
                        : nullptr;
    }
    [[nodiscard]] const AccessibleItemSource::Item* item() const {
        const AccessibleItems* items = owner();
        if (!items) return nullptr;
        const auto& all = items->items();
        // The pointer returned points into the owner's cached vector and holds only until its next
        // refresh replaces that vector.
        const auto found = std::find_if(all.begin(), all.end(), [this](const auto& i) { return i.id == m_id; });
        return found == all.end() ? nullptr : &*found;
    }

    QPointer<QWidget> m_widget;
    uint64_t m_id;
};

// The source behind a widget, or null once the widget is being destroyed (its derived part is gone).
const AccessibleItemSource* sourceOf(QObject* object) {
    return dynamic_cast<const AccessibleItemSource*>(object);
}

} // namespace

AccessibleItems::AccessibleItems(QWidget* widget, const AccessibleItemSource& source)
    : QAccessibleWidget(widget, source.accessibleRole()) {}

AccessibleItems::~AccessibleItems() {
    // Unregisters every child interface still kept by id.
    for (const auto& [id, child] : m_children)
        QAccessible::deleteAccessibleInterface(child);
}

void AccessibleItems::refresh() const {
    const AccessibleItemSource* source = sourceOf(object());
    // With no source the items are empty, so childCount is 0 and every ItemInterface turns
    // invalid.
    if (!source) {
        m_items.clear();
        return;
    }
    const uint64_t version = source->accessibleItemsVersion();
    // m_read makes the first call read the items even when the version equals the initial 0.
    if (m_read && version == m_version) return;
    m_read = true;
    m_version = version;
    m_items = source->accessibleItems();
    // Children of items still shown stay what they were, so a screen reader keeps its place.
    for (auto it = m_children.begin(); it != m_children.end();) {
        // Each kept child is checked against the new items, so the cost grows as children × items.
        const bool shown = std::any_of(m_items.begin(), m_items.end(),
                                       [&](const AccessibleItemSource::Item& i) { return i.id == it->first; });
        if (shown) {
            ++it;
        } else {
            QAccessible::deleteAccessibleInterface(it->second);
            // erase returns the next iterator, so the loop does not advance here.
            it = m_children.erase(it);
        }
    }
}

const std::vector<AccessibleItemSource::Item>& AccessibleItems::items() const {
    refresh();
    return m_items;
}

int AccessibleItems::childCount() const {
    return int(items().size());
}

QAccessibleInterface* AccessibleItems::child(int index) const {
    const auto& all = items();
    // An out-of-range index, negative included, gives null.
    if (index < 0 || size_t(index) >= all.size()) return nullptr;
    const uint64_t id = all[size_t(index)].id;
    // The registered interface is reused by id, so an item keeps the same child across versions.
    if (const auto found = m_children.find(id); found != m_children.end())
        return QAccessible::accessibleInterface(found->second);
    auto* made = new ItemInterface(widget(), id);
    // Registration puts the interface in Qt's registry; its id is kept so the destructor or
    // refresh can delete it.
    m_children.emplace(id, QAccessible::registerAccessibleInterface(made));
    return made;
}

int AccessibleItems::indexOfChild(const QAccessibleInterface* child) const {
    const auto& all = items();
    for (size_t i = 0; i < all.size(); ++i)
        if (const auto found = m_children.find(all[i].id);
            found != m_children.end() && QAccessible::accessibleInterface(found->second) == child)
            return int(i);
    return -1;
}

QAccessibleInterface* AccessibleItems::childAt(int x, int y) const {
    // Qt passes screen coordinates; the first item whose rect contains the point wins.
    const QPoint at = widget()->mapFromGlobal(QPoint(x, y));
    const auto& all = items();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].rect.contains(at)) return child(int(i));
    return nullptr;
}

QAccessibleInterface* AccessibleItems::focusChild() const {
    // Only the focused widget has a focus child, namely its first selected item.
    if (!widget()->hasFocus()) return nullptr;
    const auto& all = items();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].selected) return child(int(i));
    return nullptr;
}

void AccessibleItems::selectionMoved(QWidget& widget, uint64_t id) {
    // No events are sent while no accessibility client is active or while the widget lacks the
    // focus.
    if (!QAccessible::isActive() || !widget.hasFocus()) return;
    auto* items = dynamic_cast<AccessibleItems*>(QAccessible::queryAccessibleInterface(&widget));
    if (!items) return;
    const auto& all = items->items();
    const auto found = std::find_if(all.begin(), all.end(), [id](const auto& i) { return i.id == id; });
    if (found == all.end()) return;
    const int index = int(found - all.begin());
    QAccessible::State selected;
    selected.selected = true;
    selected.focused = true;
    // child() creates the interface if none exists yet, so the event always has a target.
    QAccessibleStateChangeEvent change(items->child(index), selected);
    QAccessible::updateAccessibility(&change);
    QAccessibleEvent focus(&widget, QAccessible::Focus);
    // The Focus event is sent on the widget, naming the item by its index.
    focus.setChild(index);
    QAccessible::updateAccessibility(&focus);
}
