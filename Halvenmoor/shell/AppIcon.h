#pragma once

#include <QIcon>

namespace hv::AppIcon {

/// The app's own icon (the sprout in its ring), compiled in; any size.
[[nodiscard]] QIcon icon();

/// The same icon as fixed-size images for the window system, which copies every size it is given.
[[nodiscard]] QIcon windowIcon();

} // namespace hv::AppIcon
