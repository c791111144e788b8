#pragma once

#include <QIcon>
#include <string>

namespace hv {

/// Icons of sources. Never touches the file system: an icon is chosen by what the path is known to be, so
/// a dead network share cannot hold up the window. Main thread only.
class IconProvider {
public:
    enum class Kind { folder, localVolume, networkVolume, removableVolume };
    virtual ~IconProvider() = default;
    [[nodiscard]] virtual QIcon icon(const std::string& path, Kind kind) const = 0;
};

} // namespace hv
