#include "services/StagingFolder.h"

#include "delete/Deleter.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace hv {

namespace {

const QString prefix = QStringLiteral(".staging-");

// Whether `path` still names the folder open at `fd`: a folder renamed away, or removed and made again by
// someone else, is no longer ours to remove.
bool namesOpenFolder(const QString& path, int fd) {
    struct stat atPath {};
    struct stat open {};
    return ::lstat(QFile::encodeName(path).constData(), &atPath) == 0 && ::fstat(fd, &open) == 0 &&
           S_ISDIR(atPath.st_mode) && atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino;
}

// Removes the folder open at `fd` and everything in it, through `path`, only while `path` leads to it.
void removeOpenFolder(const QString& path, int fd) {
    struct stat open {};
    if (::fstat(fd, &open) != 0) return;
    const DeletionItem item{QFile::encodeName(path).toStdString(), FileIdentity{open.st_dev, open.st_ino},
                            ItemKind::folder};
    (void)Deleter::deleteItems({item}, DeletionMode::permanent, {});
}

int lock(int fd, int operation) {
    int result = 0;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

std::optional<StagingFolder> StagingFolder::make(const QString& libRoot, QString* problem) {
    // A sweep in another process may lock and remove the new folder before this one has locked it; then
    // the folder at that name is gone or not the one opened, and another is made.
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray pattern =
            QFile::encodeName(libRoot + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
        if (!::mkdtemp(pattern.data())) break;
        UniqueFd folder(::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) continue;
        // A file system without locks on folders leaves it unlocked: no sweep can lock it either.
        if (lock(folder.get(), LOCK_EX) != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) {
            ::rmdir(pattern.constData());
            continue;
        }
        const QString path = QFile::decodeName(pattern);
        if (namesOpenFolder(path, folder.get())) return StagingFolder(path, std::move(folder));
    }
    if (problem) *problem = QStringLiteral("cannot make a staging folder in %1").arg(libRoot);
    return std::nullopt;
}

void StagingFolder::sweepStale(const QString& libRoot) {
    const QStringList names =
        QDir(libRoot).entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString path = libRoot + QLatin1Char('/') + name;
        UniqueFd folder(
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!folder || ::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid()) continue;
        // Held by a living process (this one included): in use. The lock ends with that process.
        if (lock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;
        removeOpenFolder(path, folder.get());
    }
}

StagingFolder& StagingFolder::operator=(StagingFolder&& other) noexcept {
    if (this != &other) {
        remove();
        m_path = std::exchange(other.m_path, QString());
        m_lock = std::move(other.m_lock);
    }
    return *this;
}

StagingFolder::~StagingFolder() {
    remove();
}

void StagingFolder::remove() {
    // Removed while still locked, so no sweep takes it for a leftover half-way.
    if (m_lock && !m_path.isEmpty()) removeOpenFolder(m_path, m_lock.get());
    m_path.clear();
    m_lock.reset();
}

} // namespace hv
