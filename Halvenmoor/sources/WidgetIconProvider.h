#pragma once

#include "platform/IconProvider.h"

#include <QFileIconProvider>

namespace hv {

/// Source icons from the widget style's file icons (QFileIconProvider), chosen by kind so that no path is
/// examined.
class WidgetIconProvider final : public IconProvider {
public:
    [[nodiscard]] QIcon icon(const std::string& path, Kind kind) const override;

private:
    QFileIconProvider m_provider;
};

} // namespace hv
