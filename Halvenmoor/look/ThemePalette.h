#pragma once

#include <QPalette>

// The standard widgets' palette (Fusion style) built from the Theme for one appearance, so that text fields,
// menus, scroll bars and dialogs sit in the same colours as the app's own controls.
namespace ThemePalette {

[[nodiscard]] QPalette build(bool isDark);

} // namespace ThemePalette
