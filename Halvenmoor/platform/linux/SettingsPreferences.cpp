#include "platform/linux/SettingsPreferences.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace hv {

SettingsPreferences::SettingsPreferences()
    // On Linux the native format is INI under the ".conf" name (IniFormat would name the file ".ini").
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("Halvenmoor"), QStringLiteral("Halvenmoor"))) {}

SettingsPreferences::SettingsPreferences(const QString& path)
    : m_settings(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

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
