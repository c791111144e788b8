/*
 * Keeps a record of first open, first version, last open and launch count in two copies, one in
 * the preferences and one in the secret store, and reconciles them at each launch. recordLaunch
 * reads the preferences copy at once, waits for the keyring copy with a timeout, merges the two,
 * writes the result to the preferences and, only when the keyring gave a definite answer, back to
 * the keyring. Dates are stored as doubles of seconds since 2001-01-01 UTC; decode rejects a
 * record with a missing, mistyped, out-of-range or negative field.
 */
#include "services/InstallHistory.h"

#include "platform/Preferences.h"
#include "platform/ScheduledTask.h"
#include "platform/Scheduler.h"
#include "platform/SecretStore.h"

#include <QPointer>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace hv {

namespace {

// 2001-01-01 00:00:00 UTC, the stored dates' origin.
constexpr qint64 referenceMs = 978'307'200'000;
// Stored dates beyond about 3,000 years either way are not dates.
constexpr double maxStoredSeconds = 1e11;
// Preferences created more than this before a launch with no record are taken as an earlier
// installation.
constexpr auto olderThanANewInstallation = std::chrono::seconds(60);

// 2001-01-01 00:00:01.5 UTC is stored as 1.5.
double toStored(const QDateTime& time) {
    return double(time.toMSecsSinceEpoch() - referenceMs) / 1000.0;
}

std::optional<QDateTime> fromStored(const nlohmann::json& value) {
    if (!value.is_number()) return std::nullopt;
    const double seconds = value.get<double>();
    // The bound is checked before multiplying by 1000, so llround and the addition stay well
    // within 64 bits.
    if (!std::isfinite(seconds) || std::fabs(seconds) > maxStoredSeconds) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(referenceMs + std::llround(seconds * 1000.0), Qt::UTC);
}

// The first version given when an earlier installation is inferred from the preferences' age,
// where the real one is not known.
QString startingVersion() {
    return QStringLiteral("\u2264 1.0.5");
}

} // namespace

InstallHistory::InstallHistory(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {}

QByteArray InstallHistory::encode(const Record& record) {
    const nlohmann::json json = {
        {"firstOpen", toStored(record.firstOpen)},
        {"firstVersion", record.firstVersion.toStdString()},
        {"lastOpen", toStored(record.lastOpen)},
        {"launchCount", record.launchCount},
    };
    return QByteArray::fromStdString(json.dump());
}

std::optional<InstallHistory::Record> InstallHistory::decode(const QByteArray& json) {
    // Parsing without exceptions: malformed JSON yields a discarded value instead of throwing.
    const nlohmann::json root = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    const auto firstOpen = root.find("firstOpen");
    const auto firstVersion = root.find("firstVersion");
    const auto lastOpen = root.find("lastOpen");
    const auto launchCount = root.find("launchCount");
    if (firstOpen == root.end() || firstVersion == root.end() || lastOpen == root.end() ||
        launchCount == root.end())
        return std::nullopt;
    Record record;
    const std::optional<QDateTime> first = fromStored(*firstOpen);
    const std::optional<QDateTime> last = fromStored(*lastOpen);
    if (!first || !last || !firstVersion->is_string() || !launchCount->is_number_integer())
        return std::nullopt;
    // An unsigned count above qint64's range would wrap in get<qint64>; a negative signed one is
    // caught below.
    if (launchCount->is_number_unsigned() &&
        launchCount->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    record.firstOpen = *first;
    record.lastOpen = *last;
    record.firstVersion = QString::fromStdString(firstVersion->get<std::string>());
    record.launchCount = launchCount->get<qint64>();
    if (record.launchCount < 0) return std::nullopt;
    return record;
}

InstallHistory::Record InstallHistory::merge(const std::optional<Record>& fromPreferences,
                                             const std::optional<Record>& fromKeychain, const QDateTime& now,
                                             const QString& currentVersion,
                                             const std::optional<QDateTime>& preferencesCreationDate) {
    Record record;
    record.lastOpen = now;
    if (fromPreferences || fromKeychain) {
        // The earlier firstOpen wins; on a tie, or with one copy only, the preferences' record or
        // the only one is used.
        const Record& base = !fromKeychain                                          ? *fromPreferences
                             : !fromPreferences                                     ? *fromKeychain
                             : fromKeychain->firstOpen < fromPreferences->firstOpen ? *fromKeychain
                                                                                    : *fromPreferences;
        record.firstOpen = base.firstOpen;
        record.firstVersion = base.firstVersion;
        // The larger count plus one, so a copy left behind by a failed write is outvoted; at
        // qint64's maximum it stays there instead of overflowing.
        const qint64 most = std::max(fromPreferences ? fromPreferences->launchCount : 0,
                                     fromKeychain ? fromKeychain->launchCount : 0);
        record.launchCount = most == std::numeric_limits<qint64>::max() ? most : most + 1;
        return record;
    }
    record.launchCount = 1;
    // No copy at all. With now 12:00:00, preferences created 11:58:00 give firstOpen 11:58:00 and
    // the starting label; created 11:59:30 gives now and the current version.
    if (preferencesCreationDate &&
        *preferencesCreationDate < now.addSecs(-olderThanANewInstallation.count())) {
        record.firstOpen = *preferencesCreationDate;
        record.firstVersion = startingVersion();
    } else {
        record.firstOpen = now;
        record.firstVersion = currentVersion.isEmpty() ? QStringLiteral("?") : currentVersion;
    }
    return record;
}

std::optional<InstallHistory::Record> InstallHistory::loadFromDefaults() const {
    const std::optional<QString> stored = m_deps.preferences.stringValue(QString::fromLatin1(preferencesKey));
    if (!stored) return std::nullopt;
    return decode(stored->toUtf8());
}

void InstallHistory::loadFromKeychain(std::function<void(const KeychainCopy&)> done) {
    struct Wait {
        bool settled = false;
        ScheduledTask timeout;
    };
    // Shared by the timeout and the read callback; whichever calls settle first wins, the other
    // finds settled set.
    auto wait = std::make_shared<Wait>();
    // Runs once: with the keyring's answer, or with none when the wait is over.
    auto settle = std::make_shared<std::function<void(const std::optional<SecretStore::ReadResult>&)>>(
        [wait, done = std::move(done)](const std::optional<SecretStore::ReadResult>& answer) {
            if (wait->settled) return;
            wait->settled = true;
            wait->timeout.cancel();
            using Status = SecretStore::ReadResult::Status;
            KeychainCopy copy;
            // A decode failure still counts as answered, so a damaged keyring copy is overwritten;
            // a timeout or any other status is not.
            copy.answered = answer && (answer->status == Status::Found || answer->status == Status::NotFound);
            if (answer && answer->status == Status::Found) copy.record = decode(answer->data);
            done(copy);
        });
    // Scheduled before the read so that a read answering at once can still cancel it.
    wait->timeout = m_deps.scheduler.schedule(std::chrono::milliseconds(keychainTimeoutMs),
                                              [settle] { (*settle)(std::nullopt); });
    m_deps.secretStore.read(QString::fromLatin1(keychainService), QString::fromLatin1(keychainAccount),
                            [settle](const SecretStore::ReadResult& answer) { (*settle)(answer); });
}

void InstallHistory::saveToKeychain(const QByteArray& json) {
    // The write's outcome is ignored; the preferences copy is already saved.
    m_deps.secretStore.write(QString::fromLatin1(keychainService), QString::fromLatin1(keychainAccount), json,
                             [](bool, const QString&) {});
}

void InstallHistory::recordLaunch(const QDateTime& now, std::function<void(const Record&)> done) {
    // Read before waiting, so the preferences copy is the one present when the launch was
    // recorded.
    const std::optional<Record> fromPreferences = loadFromDefaults();
    loadFromKeychain([this, self = QPointer<InstallHistory>(this), fromPreferences, now,
                      done = std::move(done)](const KeychainCopy& keychain) {
        // The keyring or the timeout may answer after this object is gone.
        if (!self) return;
        std::optional<QDateTime> created;
        // The creation date is asked for only when neither copy exists, and only if a function for
        // it was given.
        if (!fromPreferences && !keychain.record && m_deps.preferencesCreationDate)
            created = m_deps.preferencesCreationDate();
        const Record record = merge(fromPreferences, keychain.record, now, m_deps.currentVersion, created);
        const QByteArray json = encode(record);
        m_deps.preferences.setValue(QString::fromLatin1(preferencesKey), QString::fromUtf8(json));
        // Only over an item we have seen (or know is absent): a locked or failing keyring keeps its copy.
        if (keychain.answered) saveToKeychain(json);
        if (done) done(record);
    });
}

} // namespace hv
