#include "platform/linux/SettingsPreferences.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

// QSettings reads its file with a plain open on the calling thread (the main one): a pipe or device in its
// place would hold the launch for good. Such a name goes, a link to one too, with a log line; a link to a
// file stays (tools that keep settings elsewhere set one up), and so does a folder, named in the log.
// Returns `path`.
QString clearedOfSpecialFiles(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat seen {};
    if (::lstat(name.constData(), &seen) != 0) return path;
    struct stat target = seen;
    if (S_ISLNK(seen.st_mode) && ::stat(name.constData(), &target) != 0) return path;
    if (S_ISREG(target.st_mode)) return path;
    if (S_ISDIR(target.st_mode)) {
        hvLog("settings",
              "a folder stands where the settings file goes; settings are kept for this session only");
        return path;
    }
    struct stat now {};
    if (::lstat(name.constData(), &now) == 0 && now.st_dev == seen.st_dev && now.st_ino == seen.st_ino &&
        ::unlink(name.constData()) == 0)
        hvLog("settings", "removed what stood where the settings file goes: it was no file");
    return path;
}

QString userSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Halvenmoor/Halvenmoor.conf");
}

} // namespace

SettingsPreferences::SettingsPreferences()
    // On Linux the native format is INI under the ".conf" name (IniFormat would name the file ".ini").
    : m_settings((clearedOfSpecialFiles(userSettingsPath()),
                  std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                              QStringLiteral("Halvenmoor"), QStringLiteral("Halvenmoor")))) {}

SettingsPreferences::SettingsPreferences(const QString& path)
    : m_settings(std::make_unique<QSettings>(clearedOfSpecialFiles(path), QSettings::IniFormat)) {}

std::optional<QVariant> SettingsPreferences::value(const QString& key) const {
    if (!m_settings->contains(key)) return std::nullopt;
    return m_settings->value(key);
}

bool SettingsPreferences::holds(const QString& key, const QVariant& stored) const {
    if (m_unsaved || !m_settings->contains(key)) return false;
    const QVariant current = m_settings->value(key);
    if (current == stored) return true;
    // A value read back from the file is its text: it is the same value when it would be written the same.
    switch (stored.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return current.typeId() == QMetaType::QString && current.toString() == stored.toString();
    default:
        return false;
    }
}

void SettingsPreferences::setValue(const QString& key, const QVariant& value) {
    const QVariant stored = value.typeId() == QMetaType::QDateTime
                                ? QVariant(value.toDateTime().toUTC().toString(Qt::ISODateWithMs))
                                : value;
    // Each write costs the disk two flushes on the main thread, and several values are written again
    // unchanged at every launch.
    if (holds(key, stored)) return;
    m_settings->setValue(key, stored);
    persist();
}

void SettingsPreferences::remove(const QString& key) {
    if (!m_unsaved && !m_settings->contains(key)) return;
    m_settings->remove(key);
    persist();
}

void SettingsPreferences::persist() {
    const QFileInfo file(m_settings->fileName());
    const QString folder = file.absolutePath();
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_settings->sync();
    m_unsaved = m_settings->status() != QSettings::NoError;
    if (m_unsaved) {
        hvLog("settings", "cannot write " + QFile::encodeName(file.absoluteFilePath()).toStdString());
        return;
    }
    QFile::setPermissions(file.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace hv
