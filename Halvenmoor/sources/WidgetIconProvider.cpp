/*
 * Maps a source kind to one of QFileIconProvider's stock icons; the path is ignored, and a kind
 * outside the switch gets an empty icon.
 */
#include "sources/WidgetIconProvider.h"

namespace hv {

QIcon WidgetIconProvider::icon(const std::string&, Kind kind) const {
    switch (kind) {
    case Kind::folder:
        return m_provider.icon(QAbstractFileIconProvider::Folder);
    case Kind::localVolume:
    case Kind::removableVolume:
        return m_provider.icon(QAbstractFileIconProvider::Drive);
    case Kind::networkVolume:
        return m_provider.icon(QAbstractFileIconProvider::Network);
    }
    return {};
}

} // namespace hv
