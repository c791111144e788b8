#pragma once

#include "platform/IconProvider.h"

namespace hv {

/// Icons from the desktop's icon theme, without widgets (the model's default; the windows install the
/// widget style's file icons).
class ThemeIconProvider final : public IconProvider {
public:
    [[nodiscard]] QIcon icon(const std::string& path, Kind kind) const override;
};

} // namespace hv
