#pragma once

#include "platform/Preferences.h"

#include <QMap>

namespace hv {

/// Preferences held in memory only: for tests, and for a session whose settings file cannot be used.
/// Values keep their exact types.
class MemoryPreferences final : public Preferences {
public:
    MemoryPreferences() = default;
    explicit MemoryPreferences(QMap<QString, QVariant> values) : m_values(std::move(values)) {}

    [[nodiscard]] std::optional<QVariant> value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

    /// How many times each key was written (tests check "written on every assignment").
    [[nodiscard]] int writeCount(const QString& key) const { return m_writes.value(key); }

private:
    QMap<QString, QVariant> m_values;
    QMap<QString, int> m_writes;
};

} // namespace hv
