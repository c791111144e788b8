/*
 * Tests for InstallHistory, which keeps a record of first opening, first version, last opening and
 * launch count in two copies: a preferences value and a keychain item. On each recordLaunch it
 * merges the two copies, increments the count and writes both copies back. Launch bundles
 * in-memory preferences, a fake secret store and a manual scheduler, so a test can make the
 * keychain answer, fail or stay silent and then read both copies back. Stored records are JSON
 * with times as fractional seconds from a fixed epoch.
 */
#include "services/InstallHistory.h"

#include "fakes/FakeSecretStore.h"
#include "fakes/ManualScheduler.h"
#include "platform/MemoryPreferences.h"
#include "platform/linux/FolderBirthTime.h"
#include "platform/linux/SettingsPreferences.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

using namespace hv;
using hvtest::FakeSecretStore;
using Record = InstallHistory::Record;

namespace {

const QString service = QString::fromLatin1(InstallHistory::keychainService);
const QString account = QString::fromLatin1(InstallHistory::keychainAccount);
const QString key = QString::fromLatin1(InstallHistory::preferencesKey);
// The fixed launch time passed to each recordLaunch, so expected records can be built from it.
const QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(9, 30), Qt::UTC);

struct Launch {
    MemoryPreferences preferences;
    FakeSecretStore keychain;
    hvtest::ManualScheduler scheduler;
    QString version = QStringLiteral("2.4.0");
    std::optional<QDateTime> settingsBorn;

    // Runs recordLaunch to its end: the keyring's answer, or the two-second wait when it stays silent.
    Record run() {
        InstallHistory history({preferences, keychain, scheduler, version, [this] { return settingsBorn; }});
        std::optional<Record> written;
        history.recordLaunch(now, [&](const Record& record) { written = record; });
        QCoreApplication::processEvents(); // the keyring's answer, when it gives one
        // No record yet means the keyring stayed silent; advancing the scheduler by
        // keychainTimeoutMs fires the timeout, so recordLaunch finishes without the keychain copy.
        if (!written) scheduler.advance(std::chrono::milliseconds(InstallHistory::keychainTimeoutMs));
        EXPECT_TRUE(written.has_value());
        QCoreApplication::processEvents(); // the keyring write's answer
        // On failure this returns a default Record, so the caller's comparison fails instead of
        // value() throwing.
        return written.value_or(Record{});
    }

    // A missing key and undecodable text both give nullopt.
    [[nodiscard]] std::optional<Record> defaultsCopy() const {
        const std::optional<QString> text = preferences.stringValue(key);
        return text ? InstallHistory::decode(text->toUtf8()) : std::nullopt;
    }
    [[nodiscard]] std::optional<Record> keychainCopy() const {
        const std::optional<QByteArray> data = keychain.item(service, account);
        return data ? InstallHistory::decode(*data) : std::nullopt;
    }
};

// lastOpen is set a day after firstOpen, so tests can see recordLaunch replace it with now.
Record record(const QDateTime& firstOpen, const QString& version, qint64 count) {
    return {firstOpen, version, firstOpen.addDays(1), count};
}

} // namespace

// With no settings folder, or one under a minute old (30 s or exactly 60 s), the record starts now
// with the running version. A week-old folder backdates the first opening to its birth and marks
// the first version as "≤ 1.0.5". An empty version becomes "?".
TEST(InstallHistory, StartsARecordFromTheSettingsFolderAgeOrFromNow) {
    struct Case {
        const char* name;
        std::optional<QDateTime> settingsBorn;
        QString version;
        QDateTime firstOpen;
        QString firstVersion;
    };
    const QDateTime weekAgo = now.addDays(-7);
    const Case cases[] = {
        {"first launch ever", std::nullopt, QStringLiteral("2.4.0"), now, QStringLiteral("2.4.0")},
        {"settings a week old", weekAgo, QStringLiteral("2.4.0"), weekAgo, QStringLiteral("\u2264 1.0.5")},
        {"settings 30 s old", now.addSecs(-30), QStringLiteral("2.4.0"), now, QStringLiteral("2.4.0")},
        {"settings exactly a minute old", now.addSecs(-60), QStringLiteral("2.4.0"), now,
         QStringLiteral("2.4.0")},
        {"no version", std::nullopt, QString(), now, QStringLiteral("?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch;
        launch.settingsBorn = c.settingsBorn;
        launch.version = c.version;
        const Record written = launch.run();
        // A new record counts this launch as 1 and sets lastOpen to now, and both copies must hold
        // it.
        EXPECT_EQ(written, (Record{c.firstOpen, c.firstVersion, now, 1}));
        EXPECT_EQ(launch.defaultsCopy(), written);
        EXPECT_EQ(launch.keychainCopy(), written);
    }
}

// The copy with the earlier firstOpen wins, together with its version, and a tie keeps the
// preferences copy; the count continues from the winner's count plus one. Truncated JSON, a string
// count, a missing key and a negative count all count as no copy. At the qint64 maximum the count
// stays put instead of wrapping.
TEST(InstallHistory, MergesBothCopies) {
    const QDateTime early = now.addDays(-300);
    const QDateTime late = now.addDays(-20);
    struct Case {
        const char* name;
        std::optional<Record> defaults;
        QByteArray defaultsText; // used when `defaults` is unset and this is not empty
        std::optional<Record> keychain;
        Record expected;
    };
    const Case cases[] = {
        {"keychain copy only", {}, {}, record(early, "1.2", 7), {early, "1.2", now, 8}},
        {"defaults copy only", record(late, "2.0", 3), {}, {}, {late, "2.0", now, 4}},
        {"the earlier first opening wins",
         record(late, "2.0", 3),
         {},
         record(early, "1.2", 5),
         {early, "1.2", now, 6}},
        {"a tie keeps the defaults copy",
         record(early, "2.0", 9),
         {},
         record(early, "1.2", 5),
         {early, "2.0", now, 10}},
        {"garbage defaults count as missing",
         {},
         "{\"firstOpen\":",
         record(early, "1.2", 7),
         {early, "1.2", now, 8}},
        {"a wrongly typed count",
         {},
         R"({"firstOpen":1,"firstVersion":"1","lastOpen":2,"launchCount":"9"})",
         record(early, "1.2", 7),
         {early, "1.2", now, 8}},
        {"a missing key",
         {},
         R"({"firstOpen":1,"firstVersion":"1","launchCount":50})",
         record(early, "1.2", 7),
         {early, "1.2", now, 8}},
        {"a negative count",
         {},
         R"({"firstOpen":1,"firstVersion":"1","lastOpen":2,"launchCount":-4})",
         record(early, "1.2", 7),
         {early, "1.2", now, 8}},
        {"the count saturates",
         record(early, "1.2", std::numeric_limits<qint64>::max()),
         {},
         {},
         {early, "1.2", now, std::numeric_limits<qint64>::max()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch;
        // An old settings folder would backdate a fresh record, so matching expectations show that
        // existing copies take priority over the folder's birth time.
        launch.settingsBorn = now.addDays(-1000); // must not matter once a copy exists
        if (c.defaults)
            launch.preferences.setValue(key, QString::fromUtf8(InstallHistory::encode(*c.defaults)));
        else if (!c.defaultsText.isEmpty())
            launch.preferences.setValue(key, QString::fromUtf8(c.defaultsText));
        if (c.keychain) launch.keychain.setItem(service, account, InstallHistory::encode(*c.keychain));

        EXPECT_EQ(launch.run(), c.expected);
        EXPECT_EQ(launch.defaultsCopy(), c.expected);
        EXPECT_EQ(launch.keychainCopy(), c.expected);
        // The keychain item is overwritten rather than joined by a second item.
        EXPECT_EQ(launch.keychain.itemCount(), 1); // updated in place
    }
}

// Whether the keychain read fails or never answers, the merge uses only the preferences copy
// (count 2 becomes 3). The keychain copy, with its earlier first opening and count 40, is neither
// written nor changed.
TEST(InstallHistory, AKeychainErrorNeverTouchesTheKeychainCopy) {
    const QByteArray stored = InstallHistory::encode(record(now.addDays(-300), "1.2", 40));
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "no answer" : "read error");
        Launch launch;
        launch.preferences.setValue(
            key, QString::fromUtf8(InstallHistory::encode(record(now.addDays(-5), "2.0", 2))));
        launch.keychain.setItem(service, account, stored);
        if (quiet)
            launch.keychain.stayQuiet(true);
        else
            launch.keychain.failReads(QStringLiteral("the keyring is locked"));

        const Record written = launch.run();

        EXPECT_EQ(written, (Record{now.addDays(-5), "2.0", now, 3}));
        EXPECT_EQ(launch.defaultsCopy(), written);
        EXPECT_EQ(launch.keychain.writeCount(), 0);
        EXPECT_EQ(launch.keychain.item(service, account), stored);
    }
}

// The epoch itself encodes as 0.0 and one and a half seconds later as 1.5, so fractions of a
// second survive and decode back unchanged. 1e300 seconds is refused.
TEST(InstallHistory, StoredFormCountsSecondsFrom2001) {
    const Record original{QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC), QStringLiteral("\u2264 1.0.5"),
                          QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC), 3};
    const QByteArray json = InstallHistory::encode(original);
    EXPECT_TRUE(json.contains("\"firstOpen\":0.0")) << json.toStdString();
    EXPECT_TRUE(json.contains("\"lastOpen\":1.5")) << json.toStdString();
    EXPECT_EQ(InstallHistory::decode(json), original);
    EXPECT_FALSE(
        InstallHistory::decode(R"({"firstOpen":1e300,"firstVersion":"1","lastOpen":2,"launchCount":1})"));
}

// Bounds are checked only when a time comes back, since some file systems keep no birth time; a
// missing folder must give nothing.
TEST(FolderBirthTime, ReadsTheBirthOfAFolderWhereTheFileSystemKeepsIt) {
    QTemporaryDir dir;
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-5);
    const std::optional<QDateTime> born = folderBirthTime(dir.path());
    if (born) {
        EXPECT_GE(*born, before);
        EXPECT_LE(*born, QDateTime::currentDateTimeUtc().addSecs(5));
    }
    EXPECT_FALSE(folderBirthTime(dir.filePath(QStringLiteral("missing"))).has_value());
}

// The record survives the real settings file (INI text), not only the in-memory preferences.
TEST(InstallHistory, TheSettingsFileKeepsTheRecordBetweenLaunches) {
    // With keychain reads failing, the count can reach 2 only through the settings file; each pass
    // builds a fresh SettingsPreferences on the same file, as a new launch would.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Halvenmoor.conf"));
    FakeSecretStore keychain;
    keychain.failReads(QStringLiteral("locked")); // only the settings copy can carry the count
    hvtest::ManualScheduler scheduler;
    std::optional<Record> written;
    for (int launch = 1; launch <= 2; ++launch) {
        SettingsPreferences preferences(file);
        InstallHistory history({preferences, keychain, scheduler, QStringLiteral("2.4.0"), {}});
        history.recordLaunch(now.addDays(launch), [&](const Record& record) { written = record; });
        QCoreApplication::processEvents();
        ASSERT_TRUE(written.has_value());
    }
    EXPECT_EQ(written, (Record{now.addDays(1), QStringLiteral("2.4.0"), now.addDays(2), 2}));
}
