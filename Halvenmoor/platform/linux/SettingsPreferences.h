#pragma once

#include "platform/Preferences.h"

#include <QSettings>
#include <memory>

namespace hv {

/// Preferences in an INI file through QSettings: by default ~/.config/Halvenmoor/Halvenmoor.conf.
///
/// Every write that changes the file is synced at once (nothing waits for quit); setting a value it already
/// holds, or removing a key it lacks, writes nothing. The file is kept private (0600, its folder 0700): it
/// names the user's folders. Dates are written as ISO 8601 text with milliseconds in UTC, so the
/// file stays readable. A file that cannot be written leaves the values in memory for this session. A pipe,
/// device or socket at the file's name (or a link to one) is removed before the file is read, with a log
/// line, so that reading it never waits.
class SettingsPreferences final : public Preferences {
public:
    /// The user's standard settings file.
    SettingsPreferences();
    /// The INI file at `path` (tests).
    explicit SettingsPreferences(const QString& path);

    [[nodiscard]] std::optional<QVariant> value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

    [[nodiscard]] QString fileName() const { return m_settings->fileName(); }

private:
    /// Whether the file already holds `stored` under `key` (false after a write that could not be saved).
    [[nodiscard]] bool holds(const QString& key, const QVariant& stored) const;
    void persist();

    std::unique_ptr<QSettings> m_settings;
    bool m_unsaved = false;
};

} // namespace hv
