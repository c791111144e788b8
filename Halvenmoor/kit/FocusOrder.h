#pragma once

#include <vector>

class QWidget;

// The Tab order of a page made of regions whose controls come and go (path crumbs, bin rows, a source's
// buttons): worked out from what is on screen at each press, not from the order the widgets were made in.
// A page calls move() from its focusNextPrevChild(), which Qt asks on behalf of every focused descendant.
namespace FocusOrder {

// The widgets Tab stops at inside `groups`, group after group. Inside a group they come in reading order:
// rows from top to bottom (a widget starts a new row when its centre lies below the first of the row), each
// row in the group's reading direction. Only visible, enabled widgets that take Tab focus count; a group that
// is such a widget itself is a stop of its own. Null groups are skipped.
[[nodiscard]] std::vector<QWidget*> chain(const std::vector<QWidget*>& groups);

// Moves the keyboard focus to the stop after (before) the focused widget, round from the last to the first;
// from a widget outside the chain to the first (last) stop. A stop inside a scroll area is scrolled into
// view. False when there is no stop.
bool move(const std::vector<QWidget*>& groups, bool next);

} // namespace FocusOrder
