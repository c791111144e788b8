#include "platform/linux/SettingsPreferences.h"

#include "base/UniqueFd.h"
#include "platform/Log.h"
#include "platform/SetAside.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

QString userSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Halvenmoor/Halvenmoor.conf");
}

// The settings take a few KiB. QSettings reads its whole file into memory on the main thread and parses it
// there: a file of a GiB held the launch for half a minute and took twice its size in memory.
constexpr off_t maxSettingsBytes = 4 * 1024 * 1024;

// QSettings opens its file with a plain open on the calling thread (the main one) to read it, and again to
// check it may write it: a pipe or device in its place would hold the app for good. Such a name is set aside,
// and so are a link to one, a link to nothing, a file the app may not read and one larger than settings are;
// a link to a file stays (tools that keep settings elsewhere set one up) unless the file is too large. False
// when QSettings must not open the name: a folder (its contents may be someone's) or something that could not
// be set aside stands there.
bool clearAway(const QByteArray& path) {
    struct stat seen {};
    if (::lstat(path.constData(), &seen) != 0) return true;
    const auto tooLarge = [&](const struct stat& file) {
        return setAside(path, seen, "settings", "the settings file",
                        "a file of " + std::to_string(file.st_size) + " bytes, more than settings hold");
    };
    if (S_ISLNK(seen.st_mode)) {
        struct stat target {};
        if (::stat(path.constData(), &target) == 0 && S_ISREG(target.st_mode))
            return target.st_size <= maxSettingsBytes || tooLarge(target);
    } else if (S_ISDIR(seen.st_mode)) {
        return false;
    } else if (S_ISREG(seen.st_mode)) {
        if (seen.st_size > maxSettingsBytes) return tooLarge(seen);
        const UniqueFd file(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (file || (errno != EACCES && errno != EPERM)) return true;
    }
    return setAside(path, seen, "settings", "the settings file");
}

// QSettings takes "<file>.lock" with QLockFile at every write, and "<file>.lock.rmlock" to clear a stale one,
// and waits for either without end on the main thread: 30 s for a lock another machine left, for good for a
// pipe, a folder, a lock its owner cannot read or one of a process that is still running (stopped, say). So
// whatever stands there when a write begins is set aside, a running writer's lock too: the app is one process
// per session, and two writers at once only lose one's value (each replaces the file whole). False when
// something stays in the way.
bool clearLock(const QByteArray& path) {
    struct stat seen {};
    if (::lstat(path.constData(), &seen) != 0) return errno == ENOENT;
    return setAside(path, seen, "settings", "the settings lock file");
}

// What tells one file at `path` from another (through a link): a write that took place made a new one.
std::optional<std::pair<dev_t, ino_t>> identity(const QByteArray& path) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return std::pair(st.st_dev, st.st_ino);
}

} // namespace

SettingsPreferences::SettingsPreferences() : SettingsPreferences(userSettingsPath(), true) {}

SettingsPreferences::SettingsPreferences(const QString& path) : SettingsPreferences(path, false) {}

SettingsPreferences::SettingsPreferences(const QString& path, bool native)
    : m_path(QFileInfo(path).absoluteFilePath()) {
    if (!clearAway(QFile::encodeName(m_path))) {
        keepForThisSession(
            "a folder or something that cannot be set aside stands where the settings file goes");
        return;
    }
    // On Linux the native format is INI under the ".conf" name (IniFormat would name the file ".ini"), read
    // with the system-wide files as fallbacks.
    m_settings = native
                     ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                   QStringLiteral("Halvenmoor"), QStringLiteral("Halvenmoor"))
                     : std::make_unique<QSettings>(m_path, QSettings::IniFormat);
}

std::optional<QVariant> SettingsPreferences::value(const QString& key) const {
    if (!m_settings->contains(key)) return std::nullopt;
    return m_settings->value(key);
}

bool SettingsPreferences::holds(const QString& key, const std::optional<QVariant>& stored) const {
    if (m_unsaved) return false;
    const std::optional<QVariant> current = value(key);
    if (!current || !stored) return !current && !stored;
    if (*current == *stored) return true;
    // A value read back from the file is its text: it is the same value when it would be written the same.
    switch (stored->typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return current->typeId() == QMetaType::QString && current->toString() == stored->toString();
    default:
        return false;
    }
}

void SettingsPreferences::setValue(const QString& key, const QVariant& value) {
    write(key, value.typeId() == QMetaType::QDateTime
                   ? QVariant(value.toDateTime().toUTC().toString(Qt::ISODateWithMs))
                   : value);
}

void SettingsPreferences::remove(const QString& key) {
    write(key, std::nullopt);
}

void SettingsPreferences::write(const QString& key, const std::optional<QVariant>& stored) {
    // Each write costs the disk two flushes on the main thread, and several values are written again
    // unchanged at every launch.
    if (holds(key, stored)) return;
    if (!m_scratch) {
        const QString folder = QFileInfo(m_path).absolutePath();
        if (!QFileInfo::exists(folder)) {
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QByteArray path = QFile::encodeName(m_path);
        // QSettings writes pending values by itself too, at its next event: nothing may reach it while
        // something it would wait for is in the way.
        if (!QFileInfo(folder).isDir()) {
            keepForThisSession("the settings folder " + QFile::encodeName(folder).toStdString() +
                               " is not a folder");
        } else if (!clearAway(path)) {
            keepForThisSession(
                "a folder or something that cannot be set aside stands where the settings file goes");
        } else if (!clearLock(path + ".lock") || !clearLock(path + ".lock.rmlock")) {
            keepForThisSession("something that cannot be set aside stands where the settings lock file goes");
        } else if (!identity(path)) {
            // Made private before QSettings fills it: a file it makes itself gets read access for all.
            const UniqueFd made(
                ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        }
    }
    if (stored) {
        m_settings->setValue(key, *stored);
    } else {
        m_settings->remove(key);
    }
    const QByteArray path = QFile::encodeName(m_settings->fileName());
    const auto before = identity(path);
    m_settings->sync();
    // QSettings' status stays at its first error for good (a line it cannot parse counts), so the write is
    // told by its result: a new file in place of the old one.
    const auto after = identity(path);
    m_unsaved = !after || after == before;
    if (m_unsaved) {
        if (!m_failureLogged) hvLog("settings", "cannot write " + path.toStdString());
        m_failureLogged = true;
        return;
    }
    m_failureLogged = false;
    // The new file may carry the access of the one it replaced; it has no other name.
    struct stat written {};
    if (::stat(path.constData(), &written) == 0 && written.st_uid == ::geteuid() && written.st_nlink == 1 &&
        (written.st_mode & 077) != 0)
        ::chmod(path.constData(), 0600);
}

void SettingsPreferences::keepForThisSession(const std::string& why) {
    hvLog("settings", why + "; settings are kept for this session only");
    m_scratch = std::make_unique<QTemporaryDir>();
    auto scratch = std::make_unique<QSettings>(m_scratch->filePath(QStringLiteral("Halvenmoor.conf")),
                                               QSettings::IniFormat);
    if (m_settings)
        for (const QString& key : m_settings->allKeys())
            scratch->setValue(key, m_settings->value(key));
    m_settings = std::move(scratch);
}

} // namespace hv
