#include "services/UserInstallation.h"

#include "base/UniqueFd.h"
#include "services/UpdateFeed.h"
#include "services/UpdatePackage.h"
#include "services/VersionPrecedence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <compare>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

QByteArray bytes(const QString& path) {
    return QFile::encodeName(path);
}

std::optional<QString> readLink(const QString& path) {
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(bytes(path).constData(), target.data(), size_t(target.size()));
    if (n <= 0 || n >= target.size()) return std::nullopt;
    target.resize(n);
    return QFile::decodeName(target);
}

// Owned by the user and writable by nobody else: only then may the updater change what runs.
bool ownedFolder(const QString& path) {
    struct stat st {};
    if (::lstat(bytes(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString canonical(const QString& path) {
    char* resolved = ::realpath(bytes(path).constData(), nullptr);
    if (!resolved) return {};
    QString result = QFile::decodeName(resolved);
    std::free(resolved);
    return result;
}

// A link to `target` under a new name beside `current` (".current-" and a random part); nothing when none
// could be made. Each installer has its own, so none renames or removes another's.
std::optional<QString> makeNewLink(const QString& libRoot, const QString& target) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = libRoot + QStringLiteral("/.current-") +
                             QString::number(QRandomGenerator::system()->generate64(), 36);
        if (::symlink(bytes(target).constData(), bytes(name).constData()) == 0) return name;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

UserInstallation::Layout UserInstallation::forHome(const QString& home) {
    return {home + QStringLiteral("/.local/lib/halvenmoor"), home + QStringLiteral("/.local/bin/halvenmoor")};
}

std::optional<UserInstallation> UserInstallation::locate(const QString& applicationPath, const Layout& layout,
                                                         QString* reason) {
    QString ignored;
    if (!reason) reason = &ignored;
    const QString notOurs =
        QStringLiteral(
            "Halvenmoor at %1 was not installed in your home folder (%2), so it cannot update itself; "
            "updates come from where it was installed.")
            .arg(applicationPath, layout.libRoot);
    const std::optional<QString> current = readLink(layout.libRoot + QStringLiteral("/current"));
    if (!current) {
        *reason = notOurs;
        return std::nullopt;
    }
    const QString app = canonical(applicationPath);
    const QString currentBinary = canonical(layout.libRoot + QStringLiteral("/current/bin/Halvenmoor"));
    const QString root = canonical(layout.libRoot);
    if (app.isEmpty() || root.isEmpty() || !app.startsWith(root + QLatin1Char('/'))) {
        *reason = notOurs;
        return std::nullopt;
    }
    if (app != currentBinary) {
        *reason = QStringLiteral("Halvenmoor runs from %1, not from the version %2 names.")
                      .arg(app, layout.libRoot + QStringLiteral("/current"));
        return std::nullopt;
    }
    if (!UpdateFeed::isSafeVersion(*current) || !ownedFolder(layout.libRoot) ||
        !ownedFolder(layout.libRoot + QLatin1Char('/') + *current)) {
        *reason = QStringLiteral("The folder %1 is not owned by you alone, so Halvenmoor does not update it.")
                      .arg(layout.libRoot);
        return std::nullopt;
    }
    struct stat st {};
    if (::lstat(bytes(layout.launcher).constData(), &st) != 0) {
        *reason =
            QStringLiteral("The launcher %1 is missing, so this installation is not one Halvenmoor updates.")
                .arg(layout.launcher);
        return std::nullopt;
    }
    // The version folder the app runs from (the binary's, not what `current` names by now) stays while it
    // runs. Without the lock (another process is removing that folder right now) it runs all the same.
    const QString versionFolder = QFileInfo(QFileInfo(app).path()).path();
    auto inUse = std::make_shared<UniqueFd>(
        ::open(bytes(versionFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (*inUse && ::flock(inUse->get(), LOCK_SH | LOCK_NB) != 0) inUse->reset();
    return UserInstallation(layout, std::move(inUse));
}

QString UserInstallation::currentVersion() const {
    return readLink(libRoot() + QStringLiteral("/current")).value_or(QString());
}

QString UserInstallation::currentExecutable() const {
    return libRoot() + QStringLiteral("/current/bin/Halvenmoor");
}

std::optional<StagingFolder> UserInstallation::makeStagingFolder(QString* problem) const {
    return StagingFolder::make(libRoot(), problem);
}

void UserInstallation::sweepStagingFolders() const {
    StagingFolder::sweepStale(libRoot());
}

bool UserInstallation::activate(const QString& stagedFolder, const QString& version, QString* problem) const {
    QString ignored;
    if (!problem) problem = &ignored;
    if (!UpdateFeed::isSafeVersion(version)) {
        *problem = QStringLiteral("the version cannot name a folder");
        return false;
    }
    struct stat st {};
    if (::lstat(bytes(stagedFolder + QStringLiteral("/bin/Halvenmoor")).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
        *problem = QStringLiteral("the update holds no bin/Halvenmoor");
        return false;
    }
    if (::chmod(bytes(stagedFolder).constData(), 0755) != 0) {
        *problem = QStringLiteral("cannot open up the staged folder");
        return false;
    }
    // One installation at a time, across processes: another instance of the app (in another session, say)
    // may be switching this folder right now. The lock ends with the descriptor.
    const UniqueFd lock(::open(bytes(libRoot()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        *problem = errno == EWOULDBLOCK ? QStringLiteral("another installation is running")
                                        : QStringLiteral("cannot lock %1: %2")
                                              .arg(libRoot(), QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const QString target = libRoot() + QLatin1Char('/') + version;
    const QString inUse = currentVersion();
    if (inUse == version) {
        *problem = QStringLiteral("version %1 is already the one in use").arg(version);
        return false;
    }
    // Another instance may have switched to a newer version since this one staged its update. A sideways
    // step is refused too: switching back to a build of the same release would replace its folder, which
    // an instance started from it may still run from.
    if (!inUse.isEmpty()) {
        const std::strong_ordering order = VersionPrecedence::compare(version, inUse);
        if (order == std::strong_ordering::equal) {
            *problem =
                QStringLiteral("version %1 is the same release as %2, which is in use").arg(version, inUse);
            return false;
        }
        if (order == std::strong_ordering::less) {
            *problem = QStringLiteral("version %1 is already in use, newer than %2").arg(inUse, version);
            return false;
        }
    }
    // A leftover of the same version (an earlier attempt) makes way, unless an instance of the app runs
    // from it: each holds a shared lock on its version folder, so this one's exclusive lock is refused.
    // Held until the folder is gone.
    UniqueFd leftover;
    if (::lstat(bytes(target).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            leftover =
                UniqueFd(::open(bytes(target).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!leftover || ::flock(leftover.get(), LOCK_EX | LOCK_NB) != 0) {
                *problem =
                    QStringLiteral("version %1 is already there and may be running, so it is not replaced")
                        .arg(version);
                return false;
            }
        }
        UpdatePackage::removeTree(target);
    }
    if (::rename(bytes(stagedFolder).constData(), bytes(target).constData()) != 0) {
        *problem = QStringLiteral("cannot move the update into place: %1")
                       .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const std::optional<QString> newLink = makeNewLink(libRoot(), version);
    if (!newLink || ::rename(bytes(*newLink).constData(),
                             bytes(libRoot() + QStringLiteral("/current")).constData()) != 0) {
        *problem = QStringLiteral("cannot switch to the new version: %1")
                       .arg(QString::fromLocal8Bit(strerror(errno)));
        if (newLink) ::unlink(bytes(*newLink).constData());
        return false;
    }
    return true;
}

} // namespace hv
