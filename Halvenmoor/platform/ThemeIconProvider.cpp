/*
 * Maps each kind to a named icon of the desktop's current theme; the path is ignored, so all
 * folders get one icon.
 */
#include "platform/ThemeIconProvider.h"

namespace hv {

QIcon ThemeIconProvider::icon(const std::string&, Kind kind) const {
    switch (kind) {
    case Kind::folder:
        return QIcon::fromTheme(QStringLiteral("folder"));
    case Kind::localVolume:
        return QIcon::fromTheme(QStringLiteral("drive-harddisk"));
    case Kind::networkVolume:
        return QIcon::fromTheme(QStringLiteral("folder-remote"));
    case Kind::removableVolume:
        return QIcon::fromTheme(QStringLiteral("drive-removable-media"));
    }
    // Reached only when `kind` matches none of the cases above; gives a null icon.
    return {};
}

} // namespace hv
