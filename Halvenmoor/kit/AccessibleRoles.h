#pragma once

#include <QAccessible>

class QAbstractButton;
class QWidget;

// Roles for the app's own painted widgets, which Qt would otherwise show screen readers as unnamed areas.
namespace AccessibleRoles {

// Installs the factory that gives every AccessibleItemSource its AccessibleItems, and every widget given a
// role with set() a plain interface with that role (its name is the widget's accessibleName). Once per
// application; more calls change nothing.
void install();

// The role screen readers get for `widget`; call before anything asks for its interface (in its constructor).
void set(QWidget& widget, QAccessible::Role role);

// A button that screen readers see only while setHidden() does not hide it (a note that draws nothing while
// it has nothing to say, yet stays in its place). Call in its constructor.
void hideableButton(QAbstractButton& button);
void setHidden(QAbstractButton& button, bool hidden);

} // namespace AccessibleRoles
