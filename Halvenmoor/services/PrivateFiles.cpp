#include "services/PrivateFiles.h"

#include "base/AtomicFile.h"
#include "base/UniqueFd.h"
#include "platform/Log.h"
#include "platform/SetAside.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace hv::PrivateFiles {

bool ensureFolder(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty()) return false;
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !QFileInfo(parent).isDir() && !ensureFolder(parent)) return false;
    const QByteArray native = QFile::encodeName(clean);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if ((info.st_mode & 07777) != 0700 && info.st_uid == ::geteuid()) ::chmod(native.constData(), 0700);
    return true;
}

bool write(const QString& path, const QByteArray& data) {
    const QFileInfo target(path);
    if (!ensureFolder(target.path())) return false;
    try {
        AtomicFile::replace(QFile::encodeName(target.filePath()).toStdString(),
                            std::string_view(data.constData(), size_t(data.size())));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

namespace {

// What stands at a private file's name but is no file of ours: a link, a pipe or device, a file with another
// name (someone's file, which a later write must not reach) or one that cannot be opened. Only the name goes;
// a folder may hold someone's files, so it stays and is named in the log.
void clearAway(const QByteArray& name, const struct stat& seen) {
    const std::string leaf = name.mid(name.lastIndexOf('/') + 1).toStdString();
    if (S_ISDIR(seen.st_mode)) {
        hvLog("files", "a folder stands where the private file " + leaf + " goes; it is left alone");
        return;
    }
    setAside(name, seen, "files", "the private file " + leaf);
}

} // namespace

std::optional<QByteArray> read(const QString& path, qint64 maxBytes) {
    const QByteArray name = QFile::encodeName(path);
    struct stat seen {};
    if (::lstat(name.constData(), &seen) != 0) return std::nullopt;
    if (!S_ISREG(seen.st_mode) || seen.st_nlink != 1) {
        clearAway(name, seen);
        return std::nullopt;
    }
    // Never waiting and never through a link, in case something else took the name since it was looked at.
    UniqueFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        // A file it may not read (mode 000, another user's) would keep its name, and its place, for good.
        if (errno == EACCES || errno == EPERM) clearAway(name, seen);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || info.st_dev != seen.st_dev || info.st_ino != seen.st_ino ||
        !S_ISREG(info.st_mode) || info.st_nlink != 1)
        return std::nullopt;
    // Never read: the next write makes a file of the size it should have.
    if (info.st_size > maxBytes) {
        const std::string leaf = name.mid(name.lastIndexOf('/') + 1).toStdString();
        setAside(name, seen, "files", "the private file " + leaf,
                 "a file of " + std::to_string(info.st_size) + " bytes, more than it holds");
        return std::nullopt;
    }
    QByteArray data;
    char buffer[16384];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        data.append(buffer, n);
        if (data.size() > maxBytes) return std::nullopt;
    }
    return data;
}

} // namespace hv::PrivateFiles
