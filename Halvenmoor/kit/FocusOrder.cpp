/*
 * Works out the Tab order of a page from what is on screen at each call. For each group, `ordered`
 * gathers the group and its descendants that can take Tab focus in the same window, sorts them
 * into rows by vertical centre, then orders each row along the layout direction. `chain` joins the
 * groups' lists and keeps each widget only at its first place. `move` builds that chain afresh on
 * every call, steps from the focused widget and scrolls the new stop into view.
 */
#include "kit/FocusOrder.h"

#include <QApplication>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>

namespace FocusOrder {

namespace {

// A stop is visible, enabled and has the TabFocus bit in its policy (StrongFocus and WheelFocus
// include it, ClickFocus does not).
bool isStop(const QWidget& widget) {
    return widget.isVisible() && widget.isEnabled() && (widget.focusPolicy() & Qt::TabFocus);
}

// The stops of one group in reading order.
std::vector<QWidget*> ordered(QWidget& group) {
    // Each stop with its rectangle mapped into the group, so widgets at different nesting depths
    // compare in one coordinate system.
    struct Placed {
        QWidget* widget;
        QRect rect; // in the group's coordinates
    };
    std::vector<Placed> placed;
    if (isStop(group)) placed.push_back({&group, group.rect()});
    // findChildren searches all descendants, not only direct children. The window test drops
    // widgets that sit in a separate top-level window parented under the group.
    for (QWidget* widget : group.findChildren<QWidget*>())
        if (isStop(*widget) && widget->window() == group.window())
            placed.push_back({widget, QRect(widget->mapTo(&group, QPoint(0, 0)), widget->size())});
    // A stable sort, so widgets with equal centres keep findChildren's order.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.rect.center().y() < b.rect.center().y(); });
    const bool rightToLeft = group.layoutDirection() == Qt::RightToLeft;
    std::vector<QWidget*> stops;
    // Rows are grown from their first widget. With a first rect at y 0 and height 20 (bottom() is
    // 19), a widget centred at y 15 joins the row and one centred at y 25 starts the next.
    for (size_t first = 0; first < placed.size();) {
        size_t end = first + 1;
        while (end < placed.size() && placed[end].rect.center().y() <= placed[first].rect.bottom()) ++end;
        // Only the row's slice is re-sorted, by horizontal centre, right to left when the group's
        // layout direction is right to left.
        std::stable_sort(placed.begin() + std::ptrdiff_t(first), placed.begin() + std::ptrdiff_t(end),
                         [rightToLeft](const Placed& a, const Placed& b) {
                             return rightToLeft ? a.rect.center().x() > b.rect.center().x()
                                                : a.rect.center().x() < b.rect.center().x();
                         });
        for (size_t i = first; i < end; ++i)
            stops.push_back(placed[i].widget);
        first = end;
    }
    return stops;
}

} // namespace

// Groups are read in the given order. A widget that falls in two groups, as when groups nest,
// keeps the place of the first.
std::vector<QWidget*> chain(const std::vector<QWidget*>& groups) {
    std::vector<QWidget*> stops;
    for (QWidget* group : groups)
        if (group && group->isVisible())
            for (QWidget* stop : ordered(*group))
                if (std::find(stops.begin(), stops.end(), stop) == stops.end()) stops.push_back(stop);
    return stops;
}

// The chain is rebuilt on each press, so stops that appeared or vanished since the last press are
// counted.
bool move(const std::vector<QWidget*>& groups, bool next) {
    const std::vector<QWidget*> stops = chain(groups);
    if (stops.empty()) return false;
    // With no focus widget, focusWidget() is null and is not found, so the first (or last) stop is
    // taken.
    const auto at = std::find(stops.begin(), stops.end(), QApplication::focusWidget());
    QWidget* target = nullptr;
    // With stops A, B, C and focus on C, next wraps to A; with focus on A, previous wraps to C.
    if (at == stops.end())
        target = next ? stops.front() : stops.back();
    else if (next)
        target = std::next(at) == stops.end() ? stops.front() : *std::next(at);
    else
        target = at == stops.begin() ? stops.back() : *std::prev(at);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Only the nearest enclosing scroll area scrolls; the zero margins bring the stop just to the
    // viewport's edge.
    for (QWidget* up = target->parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->ensureWidgetVisible(target, 0, 0);
            break;
        }
    return true;
}

} // namespace FocusOrder
