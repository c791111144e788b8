#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace hv {

/// One release offered by the update feed.
struct UpdateItem {
    QString version;        ///< the version compared with the installed one ("1.2.0"); also its folder's name
    QString displayVersion; ///< as shown to people ("1.2")
    QUrl url;               ///< the archive (https)
    qint64 length = 0;      ///< the archive's size in bytes, as the feed declares it
    QByteArray signature;   ///< the archive's minisign signature (four lines)
    bool critical = false;
    bool major = false;
    QUrl releaseNotesUrl; ///< may be empty

    /// The archive's file name: the last segment of its URL's path.
    [[nodiscard]] QString fileName() const { return url.fileName(); }
};

} // namespace hv
