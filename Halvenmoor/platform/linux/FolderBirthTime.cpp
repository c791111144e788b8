/*
 * Reads a path's birth time through statx and turns it into a UTC QDateTime at millisecond
 * precision.
 */
#include "platform/linux/FolderBirthTime.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>

namespace hv {

std::optional<QDateTime> folderBirthTime(const QString& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) != 0)
        return std::nullopt;
    // statx can succeed without a birth time when the file system keeps none; only the returned
    // mask tells.
    if (!(info.stx_mask & STATX_BTIME)) return std::nullopt;
    // For example, 12 s and 345678901 ns give 12345 ms; anything below a millisecond is dropped.
    const qint64 ms = qint64(info.stx_btime.tv_sec) * 1000 + info.stx_btime.tv_nsec / 1'000'000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace hv
