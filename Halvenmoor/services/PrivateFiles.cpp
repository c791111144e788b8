#include "services/PrivateFiles.h"

#include "base/AtomicFile.h"
#include "base/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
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

std::optional<QByteArray> read(const QString& path, qint64 maxBytes) {
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes)
        return std::nullopt;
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
