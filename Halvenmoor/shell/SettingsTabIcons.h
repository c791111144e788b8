#pragma once

#include <QIcon>

namespace hv {

/// The Settings window's tab symbols, drawn in the colours of the appearance at the moment they show: the
/// selected tab's in the accent colour, the other's in the secondary text colour.
namespace SettingsTabIcons {

/// Two switches, one on and one off: the General tab.
[[nodiscard]] QIcon general();
/// A shield with a padlock: the access tab.
[[nodiscard]] QIcon access();

} // namespace SettingsTabIcons

} // namespace hv
