#pragma once

#include <QIcon>

namespace hv::AppIcon {

/// The app's own icon (the sprout in its ring), compiled in; any size.
[[nodiscard]] QIcon icon();

} // namespace hv::AppIcon
