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
constexpr auto olderThanANewInstallation = std::chrono::seconds(60);

double toStored(const QDateTime& time) {
    return double(time.toMSecsSinceEpoch() - referenceMs) / 1000.0;
}

std::optional<QDateTime> fromStored(const nlohmann::json& value) {
    if (!value.is_number()) return std::nullopt;
    const double seconds = value.get<double>();
    if (!std::isfinite(seconds) || std::fabs(seconds) > maxStoredSeconds) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(referenceMs + std::llround(seconds * 1000.0), Qt::UTC);
}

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
        const Record& base = !fromKeychain                                          ? *fromPreferences
                             : !fromPreferences                                     ? *fromKeychain
                             : fromKeychain->firstOpen < fromPreferences->firstOpen ? *fromKeychain
                                                                                    : *fromPreferences;
        record.firstOpen = base.firstOpen;
        record.firstVersion = base.firstVersion;
        const qint64 most = std::max(fromPreferences ? fromPreferences->launchCount : 0,
                                     fromKeychain ? fromKeychain->launchCount : 0);
        record.launchCount = most == std::numeric_limits<qint64>::max() ? most : most + 1;
        return record;
    }
    record.launchCount = 1;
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

void InstallHistory::recordLaunch(const QDateTime& now, std::function<void(const Record&)> done) {
    struct Wait {
        bool settled = false;
        ScheduledTask timeout;
    };
    auto wait = std::make_shared<Wait>();
    const std::optional<Record> fromPreferences = loadFromDefaults();

    // Runs once: with the keyring's answer, or with none when the wait is over.
    auto finish = [this, self = QPointer<InstallHistory>(this), wait, fromPreferences, now,
                   done = std::move(done)](const std::optional<SecretStore::ReadResult>& answer) {
        if (!self || wait->settled) return;
        wait->settled = true;
        wait->timeout.cancel();
        using Status = SecretStore::ReadResult::Status;
        const bool keychainAnswered =
            answer && (answer->status == Status::Found || answer->status == Status::NotFound);
        std::optional<Record> fromKeychain;
        if (answer && answer->status == Status::Found) fromKeychain = decode(answer->data);
        std::optional<QDateTime> created;
        if (!fromPreferences && !fromKeychain && m_deps.preferencesCreationDate)
            created = m_deps.preferencesCreationDate();
        const Record record = merge(fromPreferences, fromKeychain, now, m_deps.currentVersion, created);
        const QByteArray json = encode(record);
        m_deps.preferences.setValue(QString::fromLatin1(preferencesKey), QString::fromUtf8(json));
        // Only over an item we have seen (or know is absent): a locked or failing keyring keeps its copy.
        if (keychainAnswered)
            m_deps.secretStore.write(QString::fromLatin1(keychainService),
                                     QString::fromLatin1(keychainAccount), json, [](bool, const QString&) {});
        if (done) done(record);
    };
    auto shared = std::make_shared<decltype(finish)>(std::move(finish));
    wait->timeout = m_deps.scheduler.schedule(std::chrono::milliseconds(keychainTimeoutMs),
                                              [shared] { (*shared)(std::nullopt); });
    m_deps.secretStore.read(QString::fromLatin1(keychainService), QString::fromLatin1(keychainAccount),
                            [shared](const SecretStore::ReadResult& answer) { (*shared)(answer); });
}

} // namespace hv
