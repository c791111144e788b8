#pragma once

#include <QAccessible>

class QAbstractButton;
class QWidget;

// Roles for the app's own painted widgets, which Qt would otherwise show screen readers as unnamed areas.
namespace AccessibleRoles {

// Installs the factory that gives every AccessibleItemSource its AccessibleItems, every widget given a role
// with set() a plain interface with that role (its name is the widget's accessibleName), and the application
// the pop-ups marked with listPopup() among its windows. Once per application, before anything asks for the
// application's interface (a screen reader does as soon as one is connected); more calls change nothing.
void install();

// The role screen readers get for `widget`; call before anything asks for its interface (in its constructor).
void set(QWidget& widget, QAccessible::Role role);

// Makes the pop-up window `popup` a child of the application for screen readers while it shows. Qt leaves
// pop-ups out, so a reader would find no control of a panel that opens as one, neither walking down from the
// application nor climbing up from a focused control. Call in its constructor.
void listPopup(QWidget& popup);

// A button that screen readers see only while setHidden() does not hide it (a note that draws nothing while
// it has nothing to say, yet stays in its place). Call in its constructor.
void hideableButton(QAbstractButton& button);
void setHidden(QAbstractButton& button, bool hidden);

} // namespace AccessibleRoles
