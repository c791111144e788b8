#pragma once

#include "platform/LaunchRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace hv {

class Preferences;
class Scheduler;
class SecretStore;

/// The launch record: when the app was first opened and with which version, when it was last opened and how
/// many launches there have been. It is kept twice, in the preferences ("installHistory") and in the
/// user's keyring, and each launch merges both copies before writing the result back to both, so the record
/// survives the loss of either.
///
/// A keyring error never costs the record: the keyring copy is written only after a read that returned the
/// item or "not found"; after any other error, or no answer within two seconds, only the preferences copy
/// is written and the keyring item stays as it is. Main thread only.
class InstallHistory final : public QObject, public LaunchRecord {
    Q_OBJECT
public:
    struct Record {
        QDateTime firstOpen;
        QString firstVersion; ///< "≤ 1.0.5" when the record began from the settings folder's age
        QDateTime lastOpen;
        qint64 launchCount = 0;

        friend bool operator==(const Record&, const Record&) = default;
    };

    struct Dependencies {
        Preferences& preferences;
        SecretStore& secretStore;
        Scheduler& scheduler;
        /// The running app's version; empty becomes "?".
        QString currentVersion;
        /// When the settings folder came into being, if known; asked only when neither copy exists.
        std::function<std::optional<QDateTime>()> preferencesCreationDate;
    };

    static constexpr const char* preferencesKey = "installHistory";
    static constexpr const char* keychainService = "app.halvenmoor.install-history";
    static constexpr const char* keychainAccount = "record";
    /// How long a keyring call may take before the launch goes on without it.
    static constexpr int keychainTimeoutMs = 2000;

    explicit InstallHistory(Dependencies dependencies, QObject* parent = nullptr);

    /// Reads both copies, merges them (or starts a record) with `now` as the latest launch, and writes the
    /// result back. Never fails towards the caller; the preferences copy is written once the keyring has
    /// answered or the wait is over. `done` (may be empty) gets the record written.
    void recordLaunch(const QDateTime& now, std::function<void(const Record&)> done);
    void recordLaunch(const QDateTime& now) override { recordLaunch(now, {}); }

    /// The stored form: a JSON object with "firstOpen", "firstVersion", "lastOpen" and "launchCount"; dates
    /// are seconds since 2001-01-01 00:00:00 UTC.
    [[nodiscard]] static QByteArray encode(const Record& record);
    /// The record in `json`; nothing when a key is missing or has the wrong type, or a value is out of range.
    [[nodiscard]] static std::optional<Record> decode(const QByteArray& json);
    /// The new record from the copies found (either may be missing): the earlier first opening wins (the
    /// preferences copy on a tie), the count is the larger one plus one (saturating), the last opening is
    /// `now`. Without either copy, the record starts at `now` with `currentVersion` — or, when the settings
    /// folder is more than a minute old, at its creation with the version "≤ 1.0.5".
    [[nodiscard]] static Record merge(const std::optional<Record>& fromPreferences,
                                      const std::optional<Record>& fromKeychain, const QDateTime& now,
                                      const QString& currentVersion,
                                      const std::optional<QDateTime>& preferencesCreationDate);

    /// The preferences copy; nothing when it is missing or does not decode.
    [[nodiscard]] std::optional<Record> loadFromDefaults() const;

    /// What the keyring said about its copy.
    struct KeychainCopy {
        bool answered = false;        ///< it returned the item or "not found" (not an error, not silence)
        std::optional<Record> record; ///< the item, when it was found and decodes
    };
    /// Reads the keyring copy; `done` runs once, with the answer or after keychainTimeoutMs without one.
    void loadFromKeychain(std::function<void(const KeychainCopy&)> done);
    /// Creates or updates the keyring item; the outcome is not waited for (the next launch's merge
    /// reconciles a copy that stayed old).
    void saveToKeychain(const QByteArray& json);

private:
    Dependencies m_deps;
};

} // namespace hv
