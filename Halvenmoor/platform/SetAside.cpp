/*
 * Moves a stranger object out of a path, but only while lstat still shows the device and inode
 * recorded in `seen`. Anything but a folder is unlinked; a folder is renamed to the first free
 * "<name>.set-aside-<n>" for n from 1 to 100. One log line reports the outcome, naming the kind
 * from kindOf unless the caller passed one.
 */
#include "platform/SetAside.h"

#include "platform/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace hv {

namespace {

const char* kindOf(const struct stat& seen) {
    switch (seen.st_mode & S_IFMT) {
    case S_IFLNK:
        return "a link";
    case S_IFIFO:
        return "a pipe";
    case S_IFSOCK:
        return "a socket";
    case S_IFCHR:
    case S_IFBLK:
        return "a device";
    case S_IFDIR:
        return "a folder";
    case S_IFREG:
        // A regular file is labelled by its link count: any count other than 1 reads as having
        // another name.
        return seen.st_nlink != 1 ? "a file with another name" : "a file";
    default:
        return "something else";
    }
}

} // namespace

bool setAside(const QByteArray& path, const struct stat& seen, std::string_view area, std::string_view what,
              std::string_view kind) {
    struct stat now {};
    // A failed lstat, or a different device or inode now at the name, leaves everything as it is
    // and returns false.
    if (::lstat(path.constData(), &now) != 0 || now.st_dev != seen.st_dev || now.st_ino != seen.st_ino)
        return false;
    const std::string heading = std::string("set aside what stood where ")
                                    .append(what)
                                    .append(" goes, ")
                                    .append(kind.empty() ? std::string_view(kindOf(seen)) : kind);
    if (!S_ISDIR(seen.st_mode)) {
        if (::unlink(path.constData()) != 0) {
            hvLog(area, heading + ": it cannot be removed (" + std::strerror(errno) + ")");
            return false;
        }
        hvLog(area, heading);
        return true;
    }
    for (int n = 1; n <= 100; ++n) {
        const QByteArray aside = path + ".set-aside-" + QByteArray::number(n);
        // Never over what holds the name already, even when it came a moment ago.
        if (::renameat2(AT_FDCWD, path.constData(), AT_FDCWD, aside.constData(), RENAME_NOREPLACE) == 0) {
            hvLog(area, heading + ", as " + aside.mid(aside.lastIndexOf('/') + 1).toStdString());
            return true;
        }
        // A taken candidate moves on to the next n: with "<name>.set-aside-1" present, the folder
        // becomes "<name>.set-aside-2". Any other error stops at once.
        if (errno == EEXIST) continue;
        hvLog(area, heading + ": it cannot be moved (" + std::strerror(errno) + ")");
        return false;
    }
    hvLog(area, heading + ": it cannot be moved, every name to set it aside under is taken");
    return false;
}

} // namespace hv
