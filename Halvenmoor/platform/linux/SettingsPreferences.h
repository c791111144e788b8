#pragma once

#include "platform/Preferences.h"

#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>

namespace hv {

/// Preferences in an INI file through QSettings: by default ~/.config/Halvenmoor/Halvenmoor.conf.
///
/// Every write that changes the file is synced at once (nothing waits for quit); setting a value it already
/// holds, or removing a key it lacks, writes nothing. The file is kept private (0600, its folder 0700): it
/// names the user's folders; a file QSettings makes in its place is made private before it is filled, and
/// one with another name is replaced, never changed. Dates are written as ISO 8601 text with milliseconds in
/// UTC, so the file stays readable.
///
/// Nothing at the file's name or at the names of its locks can hold the main thread: a pipe, device or
/// socket at the file's name (or a link to one, a link to nothing, a file the app may not read) is set aside
/// before the file is read or written, with a log line; so is whatever stands at the lock's names when a
/// write begins (a folder is renamed aside), a lock that another process holds too. When a folder stands at
/// the file's name, or something that cannot be set aside, the values are kept in a private file of this
/// session only (logged).
///
/// A write that cannot be saved leaves the values in memory; it is logged once until a write succeeds again.
class SettingsPreferences final : public Preferences {
public:
    /// The user's standard settings file.
    SettingsPreferences();
    /// The INI file at `path` (tests).
    explicit SettingsPreferences(const QString& path);

    [[nodiscard]] std::optional<QVariant> value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

    [[nodiscard]] QString fileName() const { return m_path; }

private:
    SettingsPreferences(const QString& path, bool native);
    /// Whether the file already holds `stored` under `key`, nothing meaning absent (false after a write that
    /// could not be saved).
    [[nodiscard]] bool holds(const QString& key, const std::optional<QVariant>& stored) const;
    /// Stores or (nothing) removes the value, and writes the file.
    void write(const QString& key, const std::optional<QVariant>& stored);
    /// From now on, the values (those read so far too) live in a private file of this session only.
    void keepForThisSession(const std::string& why);

    QString m_path;
    std::unique_ptr<QTemporaryDir> m_scratch; ///< holds the session's file, once the real one cannot be used
    std::unique_ptr<QSettings> m_settings;
    bool m_unsaved = false;
    bool m_failureLogged = false;
};

} // namespace hv
