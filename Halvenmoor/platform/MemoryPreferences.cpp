/*
 * Keeps values in a map and counts writes per key; remove drops the value but leaves its write
 * count as it was.
 */
#include "platform/MemoryPreferences.h"

namespace hv {

std::optional<QVariant> MemoryPreferences::value(const QString& key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) return std::nullopt;
    return *it;
}

void MemoryPreferences::setValue(const QString& key, const QVariant& value) {
    m_values.insert(key, value);
    m_writes[key] += 1;
}

void MemoryPreferences::remove(const QString& key) {
    m_values.remove(key);
}

} // namespace hv
