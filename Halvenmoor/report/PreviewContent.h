#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace hv {

/// What the preview window shows for one file: the picture, the start of the text, or (for everything else,
/// and for items that are not regular files) the facts beside an icon.
struct PreviewContent {
    enum class Kind { image, text, facts };

    Kind kind = Kind::facts;
    std::string path;             ///< bytes, as asked for
    QString name;                 ///< the last component, for display
    QImage image;                 ///< Kind::image
    QString text;                 ///< Kind::text: the start of the file
    bool truncated = false;       ///< Kind::text: the file goes on after `text`
    QString kindText;             ///< "PNG image", "Folder", "Named pipe", ...
    QString iconName;             ///< a freedesktop icon name for the kind
    std::optional<uint64_t> size; ///< bytes; none for folders and unreadable items
    QDateTime modified;           ///< invalid when unknown
    QString error; ///< why the item could not be looked at (missing, no permission); else empty
};

} // namespace hv
