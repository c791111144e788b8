#pragma once

class Appearance;

// The standard widgets' look: the Fusion style (the menu bar's keyboard mode shown, MenuBarFocusStyle), Inter
// at 13 px, and the Theme's palette for the current appearance, applied application-wide now and again at
// every change of `appearance`, which also becomes Appearance::current(); the keyboard focus rings
// (FocusRing::track) and the roles of the app's own widgets for screen readers (AccessibleRoles::install).
// Call once, after the QApplication exists.
namespace AppStyle {

void install(Appearance& appearance);

} // namespace AppStyle
