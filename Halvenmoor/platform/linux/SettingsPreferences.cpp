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

void SettingsPreferences::setValue(const QString& key, const QVariant& value) {
    if (value.typeId() == QMetaType::QDateTime)
        m_settings->setValue(key, value.toDateTime().toUTC().toString(Qt::ISODateWithMs));
    else
        m_settings->setValue(key, value);
    persist();
}

void SettingsPreferences::remove(const QString& key) {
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
    if (m_settings->status() != QSettings::NoError) {
        hvLog("settings", "cannot write " + QFile::encodeName(file.absoluteFilePath()).toStdString());
        return;
    }
    QFile::setPermissions(file.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace hv
