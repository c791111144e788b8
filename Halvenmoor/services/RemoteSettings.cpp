/*
 * Holds the activated remote values and answers typed reads, falling back key by key to the
 * built-in default; activate reports whether any read changed and leaves raising the version to
 * the caller.
 */
#include "services/RemoteSettings.h"

namespace hv {

RemoteSettings::RemoteSettings(QObject* parent) : QObject(parent) {}

void RemoteSettings::raiseVersion() {
    ++m_version;
    emit versionChanged();
}

RemoteValue RemoteSettings::valueInForce(Key key) const {
    // An absent key answers its default, so activating an empty set brings back every default.
    return m_activated.value(key).value_or(defaultValue(key));
}

bool RemoteSettings::boolValue(Key key) const {
    const RemoteValue value = valueInForce(key);
    if (const bool* flag = std::get_if<bool>(&value)) return *flag;
    if (const double* number = std::get_if<double>(&value)) return *number != 0;
    return false;
}

double RemoteSettings::doubleValue(Key key) const {
    const RemoteValue value = valueInForce(key);
    if (const bool* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
    if (const double* number = std::get_if<double>(&value)) return *number;
    return 0;
}

QString RemoteSettings::stringValue(Key key) const {
    const RemoteValue value = valueInForce(key);
    if (const QString* text = std::get_if<QString>(&value)) return *text;
    return {};
}

bool RemoteSettings::activate(RemoteValues values) {
    bool changed = false;
    for (Key key : allRemoteKeys)
        changed = changed || valueInForce(key) != values.value(key).value_or(defaultValue(key));
    m_activated = std::move(values);
    return changed;
}

} // namespace hv
