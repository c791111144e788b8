/*
 * Tests AppUpdater and UserInstallation on Linux. A Harness serves a JSON feed and signed tar.gz
 * archives from a local HTTPS server, builds an AppUpdater over a fixture installation and records
 * launches, quits, error reports, user-driver prompts and log lines. Tests start checks by
 * creating the updater (automatic checks), by controller calls or by advancing the scheduler. They
 * then wait for log lines or state changes and inspect the installation's lib folder and its
 * `current` link. The later tests call UserInstallation::locate and activate directly, using
 * stageTree for staged trees, to cover ownership refusals, concurrent installs, version ordering
 * and versions in use.
 */
#include "services/AppUpdater.h"
#include "fakes/EventWait.h"
#include "fakes/FakeEnvironment.h"
#include "fakes/LocalHttpsServer.h"
#include "fakes/ManualScheduler.h"
#include "fakes/UpdateFixture.h"
#include "platform/BackgroundPool.h"
#include "platform/ErrorRecorder.h"
#include "platform/Log.h"
#include "platform/MemoryPreferences.h"
#include "platform/linux/NetworkHttpClient.h"
#include "services/RemoteSettings.h"
#include "services/StagingFolder.h"
#include "services/UpdatePackage.h"
#include "services/UpdateUserDriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <sys/resource.h>
#include <thread>

using namespace hv;
using namespace hvtest;

namespace {

// Keeps each (error, context) pair in call order, so tests can count reports across launches and
// check their context.
struct RecordingErrors final : ErrorRecorder {
    QList<std::pair<QString, QString>> recorded;
    void recordError(const QString& error, const QString& context) override {
        recorded.append({error, context});
    }
};

// Records one word per prompt. showUpdateFound answers at once with `answer`, install by default,
// so a found update goes on to download without a user. showChecking and showReadyToInstall never
// call back, so a staged update simply stays ready.
struct RecordingDriver final : UpdateUserDriver {
    QStringList shown;
    QString lastError;
    QUrl lastLink;
    Choice answer = Choice::install;
    void showChecking(std::function<void()>) override { shown << QStringLiteral("checking"); }
    void showUpdateFound(const UpdateItem& item, std::function<void(Choice)> reply) override {
        shown << QStringLiteral("found ") + item.version;
        reply(answer);
    }
    void showDownloading(const UpdateItem&) override { shown << QStringLiteral("downloading"); }
    void showReadyToInstall(const UpdateItem& item, std::function<void(bool)>) override {
        shown << QStringLiteral("ready ") + item.version;
    }
    void showUpToDate(const QString&) override { shown << QStringLiteral("up to date"); }
    void showError(const QString& message, const QUrl& link) override {
        shown << QStringLiteral("error");
        lastError = message;
        lastLink = link;
    }
    void dismiss() override {}
};

// What people read: a capital first and a full stop last.
bool isSentence(const QString& text) {
    // Empty text is not a sentence; otherwise the first character must be upper case and the last
    // a full stop.
    return !text.isEmpty() && text.front().isUpper() && text.endsWith(QLatin1Char('.'));
}

// Every log line of the test, in order.
struct LogCapture {
    std::mutex mutex;
    QStringList lines;
    LogCapture() {
        setLogCapture([this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines << QString::fromStdString(line);
        });
    }
    // Removes the process-wide callback so nothing writes into a destroyed object.
    ~LogCapture() { setLogCapture({}); }
    // Copies under the lock, so count() and has() scan a stable list while logging goes on.
    QStringList snapshot() {
        std::lock_guard lock(mutex);
        return lines;
    }
    int count(const QString& prefix) {
        int found = 0;
        for (const QString& line : snapshot())
            if (line.startsWith(prefix)) ++found;
        return found;
    }
    bool has(const QString& prefix) { return count(prefix) > 0; }
};

// Lowers the soft limit on open descriptors for the test's length.
class DescriptorLimit {
public:
    // Only ever lowers the soft limit: the new value is the smaller of the current soft limit and
    // `most`, and the hard limit stays as it was.
    explicit DescriptorLimit(rlim_t most) {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min(m_saved.rlim_cur, most);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    // Puts back the limits saved at construction; copying is deleted so that restore happens once.
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit m_saved{};
};

// A server offering one version: the feed at /feed.json and the archive beside it.
struct Release {
    QString version = QStringLiteral("2.0.0");
    QString displayVersion = QStringLiteral("2.0");
    QByteArray archive;
    QByteArray signature;
    // The length the feed announces, which lets a case announce more or less than is sent.
    qint64 declaredLength = -1; ///< -1: the archive's size
    QByteArray served;          ///< what the archive URL answers; empty: the archive
    qint64 bytesPerSecond = 0;  ///< how fast the archive is served; 0: at once
    // When above zero, the archive body is empty and the server makes up this many bytes, so a
    // large download needs no large buffer in the test.
    qint64 generated = 0;       ///< when set, the archive URL answers this many made-up bytes instead

    // For example, version "2.0.0" gives "Halvenmoor-2.0.0.tar.gz", which is both the archive's
    // URL path and the file name bound into the signature.
    [[nodiscard]] QString fileName() const { return QStringLiteral("Halvenmoor-%1.tar.gz").arg(version); }
};

// One installation, server and set of recorders shared by every updater a test makes, so state
// such as recorded errors and preferences carries from one updater to the next.
struct Harness {
    LogCapture log;
    TestSigningKey key;
    UserInstallationFixture installation;
    QTemporaryDir temporary;
    LocalHttpsServer server;
    NetworkHttpClient http;
    BackgroundPool pool{2};
    MemoryPreferences preferences;
    ManualScheduler scheduler;
    FakeEnvironment environment;
    RecordingErrors errors;
    RemoteSettings remote;
    RecordingDriver driver;
    // Each launchDetached call as (program, arguments); no process is ever started.
    QList<std::pair<QString, QStringList>> launched;
    int quits = 0;
    QList<Release> releases;
    QString applicationPath;
    QByteArray publicKey;
    // Copied into the updater's dependencies by makeUpdater, so it must be set before that call.
    Updater::DownloadLimits downloadLimits;

    /// `clientLimitMs`: the HTTP client's own whole-transfer limit.
    explicit Harness(int clientLimitMs = 30'000)
        : http(NetworkHttpClient::Options{clientLimitMs, {TestCertificate::shared().certificate}}) {
        applicationPath = installation.applicationPath();
        publicKey = key.publicKeyLine();
        environment.set("HV_TRACE", "");
        preferences.setValue(QStringLiteral("updates.automaticDownloads"), true);
        // The handler calls answer() per request, so changes to `releases` affect the next
        // request.
        server.setHandler([this](const LocalHttpsServer::Request& request) { return answer(request); });
    }
    // Background tasks may still touch the installation or staging folders; waiting keeps them
    // from outliving those members.
    ~Harness() { pool.waitForDone(); }

    // The archive comes from makeVersionArchive with `marker`, which later tests read back from
    // share/halvenmoor/VERSION. It is signed over the archive, its file name and the version.
    Release signedRelease(const QString& version, const QByteArray& marker) const {
        Release release;
        release.version = version;
        release.displayVersion = version;
        release.archive = makeVersionArchive(marker);
        release.signature = key.sign(release.archive, release.fileName(), version);
        return release;
    }

    // Any target starting with /feed, such as /feed.json or /feed-other.json?key=secret, gets the
    // feed of every release. Archive URLs must match "/" plus the file name exactly, and anything
    // else gets 404.
    LocalHttpsServer::Reply answer(const LocalHttpsServer::Request& request) {
        LocalHttpsServer::Reply reply;
        if (request.target.startsWith("/feed")) {
            QByteArray items;
            for (const Release& r : releases) {
                if (!items.isEmpty()) items += ',';
                // declaredLength wins when set; otherwise the real archive size is announced.
                const qint64 length = r.declaredLength >= 0 ? r.declaredLength : r.archive.size();
                items += QStringLiteral(R"({"version":"%1","displayVersion":"%2","url":"%3","length":%4,)"
                                        R"("signature":"%5","critical":false,"major":true})")
                             .arg(r.version, r.displayVersion,
                                  server.url(QLatin1Char('/') + r.fileName()).toString())
                             .arg(length)
                             .arg(QString::fromUtf8(r.signature)
                                      .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
                                      .replace(QLatin1Char('\t'), QStringLiteral("\\t")))
                             .toUtf8();
            }
            reply.body = "{\"items\":[" + items + "]}";
            return reply;
        }
        for (const Release& r : releases)
            if (request.target == "/" + r.fileName().toUtf8()) {
                // A generated body stays empty; otherwise a spoiled `served` copy is sent when
                // present, else the archive itself.
                reply.body = r.generated > 0 ? QByteArray() : r.served.isEmpty() ? r.archive : r.served;
                reply.generatedBytes = r.generated;
                reply.bytesPerSecond = r.bytesPerSecond;
                return reply;
            }
        reply.status = 404;
        return reply;
    }

    // The updater sees installed version 0.1.0, the test key and the local feed.
    // locateInstallation reads applicationPath when it is called, so a test may change that path
    // before calling this. launchDetached only records and reports success, and quit only counts.
    std::unique_ptr<AppUpdater> makeUpdater() {
        Updater::Dependencies deps{http, pool, preferences, scheduler};
        deps.installedVersion = QStringLiteral("0.1.0");
        deps.publicKey = publicKey;
        deps.configuredFeed = server.url(QStringLiteral("/feed.json"));
        deps.downloadPage = QUrl(QStringLiteral("https://example.org/download/"));
        deps.locateInstallation = [this](QString* reason) {
            return UserInstallation::locate(applicationPath, installation.layout(), reason);
        };
        deps.launchDetached = [this](const QString& program, const QStringList& arguments) {
            launched.append({program, arguments});
            return true;
        };
        deps.quit = [this] { ++quits; };
        deps.downloadLimits = downloadLimits;
        auto updater = std::make_unique<AppUpdater>(
            AppUpdater::Dependencies{deps, environment, errors, remote, installation.home()});
        // The driver is set after construction, so prompts raised while the updater is being built
        // reach no driver.
        updater->controller().setUserDriver(&driver);
        return updater;
    }

    bool waitForLog(const QString& prefix, int limitMs = 20'000) {
        // Pumps events until a line with `prefix` has been captured or `limitMs` has passed.
        return processEventsUntil([&] { return log.has(prefix); }, limitMs);
    }
};

} // namespace

// A single signed 2.0.0 release: creating the updater downloads and stages it, emitting
// downloading "2.0", then not downloading, then ready. installNow then switches `current` to the
// version "2.0.0" (not the display "2.0"), launches current/bin/Halvenmoor with no arguments,
// quits once and keeps 0.1.0 beside it.
TEST(AppUpdater, DownloadsVerifiesStagesAndSwitchesToTheNewVersion) {
    Harness h;
    h.releases = {h.signedRelease(QStringLiteral("2.0.0"), "new")};
    h.releases[0].displayVersion = QStringLiteral("2.0");

    QStringList events;
    std::unique_ptr<AppUpdater> updater = h.makeUpdater();
    AppUpdater::State& state = updater->state();
    QObject::connect(&state, &AppUpdater::State::downloadingChanged, [&] {
        events << (state.downloading() ? QStringLiteral("downloading ") + *state.downloading()
                                       : QStringLiteral("not downloading"));
    });
    QObject::connect(&state, &AppUpdater::State::readyChanged,
                     [&] { events << QStringLiteral("ready ") + state.ready()->version; });

    // Automatic checks are on by default: creating the updater checks at once.
    ASSERT_TRUE(processEventsUntil([&] { return state.ready().has_value(); }));
    EXPECT_EQ(events, (QStringList{"downloading 2.0", "not downloading", "ready 2.0"}));
    EXPECT_TRUE(h.log.has(QStringLiteral("HV update: appcast loaded, 1 item(s)")));
    EXPECT_TRUE(h.log.has(QStringLiteral("HV update: found 2.0 (2.0.0), critical false, major true")));
    EXPECT_TRUE(h.log.has(QStringLiteral("HV update: 2.0 ready to install on quit")));
    // Staging alone leaves `current` where it was.
    EXPECT_EQ(h.installation.currentTarget(), QStringLiteral("0.1.0")); // nothing switched before asked

    state.ready()->installNow();
    EXPECT_EQ(h.installation.currentTarget(), QStringLiteral("2.0.0"));
    QFile installed(h.installation.layout().libRoot + QStringLiteral("/current/share/halvenmoor/VERSION"));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), QByteArray("new"));
    ASSERT_EQ(h.launched.size(), 1);
    EXPECT_EQ(h.launched[0].first,
              h.installation.layout().libRoot + QStringLiteral("/current/bin/Halvenmoor"));
    EXPECT_TRUE(h.launched[0].second.isEmpty());
    EXPECT_EQ(h.quits, 1);
    EXPECT_EQ(h.installation.libEntries(), (QStringList{"0.1.0", "2.0.0", "current"}));
}

TEST(AppUpdater, ASlowDownloadTakesAsLongAsItKeepsComing) {
    // 400 kB at 200 kB/s take longer than the client's own limit of 1 s, as 400 kB at 10 kB/s take longer
    // than a flat 30 s. The download's limit is the largest archive allowed at the slowest rate (100 kB/s
    // here) and it goes on while bytes keep coming.
    Harness h(1'000);
    // The third value is the slowest rate the existing comment refers to, 100 kB/s.
    h.downloadLimits = {std::chrono::seconds(2), std::chrono::seconds(1), 100'000};
    Release release;
    release.version = release.displayVersion = QStringLiteral("2.0.0");
    QByteArray payload(400'000, Qt::Uninitialized);
    // Seeded with 7, so every run gets the same bytes; 400,000 / 4 = 100,000 words fill the whole
    // buffer.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(payload.data()), payload.size() / 4);
    release.archive = makeTarGz({{"bin/Halvenmoor", ArchiveEntry::Type::file, "#!binary slow", {}, 0755},
                                 {"share/halvenmoor/payload", ArchiveEntry::Type::file, payload}});
    ASSERT_GT(release.archive.size(), 400'000); // random bytes do not compress
    release.signature = h.key.sign(release.archive, release.fileName(), release.version);
    // At 200 kB/s the archive of just over 400 kB takes about 2 s, twice the client's 1 s limit.
    release.bytesPerSecond = 200'000;
    h.releases = {release};

    std::unique_ptr<AppUpdater> updater = h.makeUpdater();
    // Waits for either outcome, so a refusal fails at once with the log printed rather than after
    // a timeout.
    ASSERT_TRUE(processEventsUntil([&] {
        return updater->state().ready().has_value() || h.log.has(QStringLiteral("HV update: aborted: "));
    }));
    ASSERT_TRUE(updater->state().ready().has_value()) << h.log.snapshot().join('\n').toStdString();
    updater->controller().installOnQuit();
    EXPECT_EQ(h.installation.currentTarget(), QStringLiteral("2.0.0"));
    QFile installed(h.installation.layout().libRoot + QStringLiteral("/current/share/halvenmoor/payload"));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), payload);
}

// With automatic checks off, creating the updater makes no request. Two background checks follow,
// one before and one after the feed URL preference changes, and each goes to the address the
// preference holds at that moment. With no releases, both log "no update".
TEST(AppUpdater, ReadsTheFeedAddressAtEveryRequest) {
    Harness h;
    h.preferences.setValue(QStringLiteral("updates.automaticChecks"), false);
    std::unique_ptr<AppUpdater> updater = h.makeUpdater();
    EXPECT_EQ(h.server.log().size(), 0); // automatic checks off: no check at creation

    updater->controller().checkInBackground();
    ASSERT_TRUE(h.waitForLog(QStringLiteral("HV update: no update:")));
    h.preferences.setValue(QString::fromLatin1(AppUpdater::feedUrlKey),
                           h.server.url(QStringLiteral("/feed-other.json?key=secret")).toString());
    updater->controller().checkInBackground();
    ASSERT_TRUE(
        processEventsUntil([&] { return h.log.count(QStringLiteral("HV update: no update:")) == 2; }));

    ASSERT_EQ(h.server.log().size(), 2);
    EXPECT_EQ(h.server.log()[0].target, QByteArray("/feed.json"));
    EXPECT_EQ(h.server.log()[1].target, QByteArray("/feed-other.json?key=secret"));
    // The query of a feed address never reaches a trace line.
    updater->traceUpdate(QStringLiteral("reading ") +
                         h.server.url(QStringLiteral("/f?key=secret")).toString());
    for (const QString& line : h.log.snapshot())
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
}

// Each case spoils one signed 2.0.0 release. After the updater aborts, nothing may be ready or
// downloading, `current` must stay at 0.1.0, the lib folder must hold only 0.1.0 and current,
// nothing may be written outside, and a later installOnQuit must change nothing.
TEST(AppUpdater, RefusesEveryUnsafeUpdateAndLeavesTheInstallationAsItWas) {
    using Type = ArchiveEntry::Type;
    struct Case {
        const char* name;
        std::function<void(Harness&, Release&)> spoil;
        // When set, the first "aborted" line must contain this word.
        const char* why = nullptr; ///< what the refusal says, when that matters
    };
    // The bad entry comes after a valid program, so refusal comes from that entry and not from a
    // missing program.
    auto archiveWith = [](ArchiveEntry bad) {
        return makeTarGz({{"bin/Halvenmoor", Type::file, "#!binary", {}, 0755}, bad});
    };
    // Headers no writer makes, after the program.
    auto craftedWith = [](const QByteArray& headers) {
        // Builds the tar stream by hand for headers the archive writer will not make; the
        // program's header and body always come first.
        return gzip(tarHeader("bin/Halvenmoor", '0', 8) + tarBody("#!binary") + headers + tarEnd());
    };
    auto sparseBody = [](int records) { return tarBody(QByteArray(records * 512, 'x')); };
    // Signs the changed archive again, so the signature is valid and refusal must come from the
    // archive checks.
    auto resign = [](Harness& h, Release& r) {
        r.signature = h.key.sign(r.archive, r.fileName(), r.version);
    };
    const Case cases[] = {
        {"a flipped byte",
         [](Harness&, Release& r) { r.served = r.archive, r.served[r.served.size() / 2] ^= 1; }},
        {"a wrong key id",
         [](Harness& h, Release& r) {
             // Signs with an explicit 8-byte key id that differs from the harness key's.
             r.signature = h.key.signWith(r.archive, "file:" + r.fileName().toUtf8() + "\tversion:2.0.0",
                                          std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8});
         }},
        {"another key",
         [](Harness&, Release& r) {
             r.signature = TestSigningKey().sign(r.archive, r.fileName(), r.version);
         }},
        {"an edited trusted comment",
         [](Harness&, Release& r) { r.signature.replace("version:2.0.0", "version:2.0.1"); }},
        {"an equal version signed",
         [](Harness& h, Release& r) {
             // The signed version equals the installed 0.1.0, not the 2.0.0 the feed offers.
             r.signature = h.key.sign(r.archive, r.fileName(), QStringLiteral("0.1.0"));
         }},
        {"an older version signed",
         [](Harness& h, Release& r) {
             r.signature = h.key.sign(r.archive, r.fileName(), QStringLiteral("0.0.9"));
         }},
        {"another file signed",
         [](Harness& h, Release& r) {
             // The signature binds a different file name than the one downloaded.
             r.signature = h.key.sign(r.archive, QStringLiteral("old.tar.gz"), r.version);
         }},
        {"a truncated download",
         [](Harness&, Release& r) { r.served = r.archive.left(r.archive.size() - 10); }},
        {"a download over the cap",
         [](Harness&, Release& r) { r.served = r.archive + QByteArray(100, 'x'); }},
        {"an entry ../x",
         [&](Harness& h, Release& r) {
             r.archive = archiveWith({"../x", Type::file, "x"}), resign(h, r);
         }},
        {"an entry a/../../x",
         [&](Harness& h, Release& r) {
             r.archive = archiveWith({"bin/../../x", Type::file, "x"}), resign(h, r);
         }},
        {"an absolute path",
         [&](Harness& h, Release& r) {
             // An absolute path inside the temporary folder, which must still be empty afterwards.
             r.archive = archiveWith({QFile::encodeName(h.temporary.path()) + "/escaped", Type::file, "x"});
             resign(h, r);
         }},
        {"a link escaping the folder",
         [&](Harness& h, Release& r) {
             r.archive = archiveWith({"bin/out", Type::link, {}, "../../x"});
             resign(h, r);
         }},
        {"an absolute link",
         [&](Harness& h, Release& r) {
             r.archive = archiveWith({"bin/out", Type::link, {}, "/etc"}), resign(h, r);
         }},
        {"a device entry",
         [&](Harness& h, Release& r) {
             r.archive = archiveWith({"bin/null", Type::characterDevice}), resign(h, r);
         }},
        {"no program in the archive",
         [&](Harness& h, Release& r) {
             r.archive = makeTarGz({{"share/readme", Type::file, "x"}});
             resign(h, r);
         }},
        // Each target reads as inside; followed through the links before it, it climbs out.
        {"a link out through a link to its own folder",
         [&](Harness& h, Release& r) {
             // Each target reads as inside: "y/y/y/y/y/../../../../.." takes 5 steps down and 5
             // up, which is ".". But "y" links to ".", so y/y/y/y/y is the root itself, and the
             // five ".." climb five levels above it.
             r.archive = makeTarGz({{"bin/Halvenmoor", Type::file, "#!binary", {}, 0755},
                                    {"y", Type::link, {}, "."},
                                    {"share", Type::link, {}, "y/y/y/y/y/../../../../.."}});
             resign(h, r);
         }},
        {"a link out through a chain of links",
         [&](Harness& h, Release& r) {
             // "l1/l1/l1/l1/../../../.." reads as "." yet climbs four levels, since each l1 is the
             // folder itself.
             r.archive = makeTarGz({{"bin/Halvenmoor", Type::file, "#!binary", {}, 0755},
                                    {"l1", Type::link, {}, "."},
                                    {"l3", Type::link, {}, "l1/l1/l1/l1/../../../.."}});
             resign(h, r);
         }},
        // A sparse map is built from the header before any entry can be looked at, and may be as long as
        // the decoded stream: a sparse file is refused in every spelling, before libarchive reads the map.
        {"an old GNU sparse file with an extension block",
         [&](Harness& h, Release& r) {
             // A 'S' header declaring 24 records, followed by a 24-record body.
             r.archive = craftedWith(tarHeader("bin/sparse", 'S', 24 * 512, true, 3, true) + sparseBody(24));
             resign(h, r);
         },
         "sparse"},
        {"a pax 0.0 sparse file",
         [&](Harness& h, Release& r) {
             r.archive = craftedWith(paxHeader({{"GNU.sparse.size", "4096"},
                                                {"GNU.sparse.numblocks", "1"},
                                                {"GNU.sparse.offset", "2048"},
                                                {"GNU.sparse.numbytes", "512"}}) +
                                     tarHeader("bin/sparse", '0', 512) + sparseBody(1));
             resign(h, r);
         },
         "sparse"},
        {"a pax 0.1 sparse file",
         [&](Harness& h, Release& r) {
             r.archive = craftedWith(paxHeader({{"GNU.sparse.size", "4096"},
                                                {"GNU.sparse.numblocks", "2"},
                                                {"GNU.sparse.map", "0,512,2048,512"}}) +
                                     tarHeader("bin/sparse", '0', 1024) + sparseBody(2));
             resign(h, r);
         },
         "sparse"},
        {"a pax 1.0 sparse file",
         [&](Harness& h, Release& r) {
             // Built through the ordinary writer with a sixth field of 1 << 20; the refusal must
             // name "sparse".
             r.archive = archiveWith({"share/hole", Type::file, "data", {}, 0644, 1 << 20});
             resign(h, r);
         },
         "sparse"},
        // Every body counts before anything is written, and entries past the cap (the second program would
        // be refused once written); a GNU dump folder, whose body libarchive decodes only to skip it, is no
        // package's.
        {"a file with a body over the cap",
         [&](Harness& h, Release& r) {
             // The header announces 3 << 30 bytes and no body follows: refusal must come from the
             // header alone.
             r.archive = craftedWith(tarHeader("bin/big", '0', 3LL << 30));
             resign(h, r);
         },
         "more than allowed"},
        {"a dump folder",
         [&](Harness& h, Release& r) {
             // Type 'D' with the same announced size, refused for its kind.
             r.archive = craftedWith(tarHeader("bin/dump", 'D', 3LL << 30));
             resign(h, r);
         },
         "kind"},
        {"100,001 entries",
         [&](Harness& h, Release& r) {
             // craftedWith already adds one program, so the count is 1 + 1 + 99,999 folder headers
             // = 100,001 entries.
             r.archive = craftedWith(tarHeader("bin/Halvenmoor", '0', 8) + tarBody("#!binary") +
                                     tarHeader("share/", '5', 0).repeated(99'999));
             resign(h, r);
         },
         "too many entries"},
        // Refused (no program) after unpacking a path far deeper than there are descriptors to hold it.
        {"a path 20,000 folders deep",
         [&](Harness& h, Release& r) {
             // 20,000 levels of "d/", many more than the 1024 descriptors allowed below.
             r.archive = makeTarGz({{QByteArray("d/").repeated(20'000) + "file", Type::file, "x"}});
             resign(h, r);
         }},
    };
    // The usual desktop limit: removing a staged tree must not take a descriptor per level.
    const DescriptorLimit descriptors(1024);
    // A fresh Harness per case, so no case sees what another left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        Release release = h.signedRelease(QStringLiteral("2.0.0"), "new");
        c.spoil(h, release);
        h.releases = {release};
        std::unique_ptr<AppUpdater> updater = h.makeUpdater();
        // The deep path makes and removes 20,000 folders at background I/O priority: a busy disk is slow.
        ASSERT_TRUE(h.waitForLog(QStringLiteral("HV update: aborted: "), 120'000));
        if (c.why) {
            const QStringList lines = h.log.snapshot();
            // Only the first aborted line is checked for the reason.
            const auto aborted = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
                return line.startsWith(QStringLiteral("HV update: aborted: "));
            });
            ASSERT_NE(aborted, lines.end());
            EXPECT_TRUE(aborted->contains(QString::fromLatin1(c.why))) << aborted->toStdString();
        }
        // Removal of staged files runs on the pool; waiting lets the checks below see the final
        // state.
        h.pool.waitForDone();
        QCoreApplication::processEvents();
        EXPECT_FALSE(updater->state().ready().has_value());
        EXPECT_FALSE(updater->state().downloading().has_value());
        EXPECT_EQ(h.installation.currentTarget(), QStringLiteral("0.1.0"));
        EXPECT_EQ(h.installation.libEntries(), (QStringList{"0.1.0", "current"})); // no staging left behind
        EXPECT_TRUE(QDir(h.temporary.path()).isEmpty()); // nor anything written outside
        EXPECT_FALSE(QFile::exists(h.installation.home() + QStringLiteral("/.local/lib/x")));
        updater->controller().installOnQuit();
        EXPECT_EQ(h.installation.currentTarget(), QStringLiteral("0.1.0"));
        // A `share` that does not exist yields an empty canonical path; one that exists must
        // resolve to somewhere under `current`, so a link climbing out would fail here.
        const QString share =
            QFileInfo(h.installation.layout().libRoot + QStringLiteral("/current/share")).canonicalFilePath();
        EXPECT_TRUE(
            share.isEmpty() ||
            share.startsWith(
                QFileInfo(h.installation.layout().libRoot + QStringLiteral("/current")).canonicalFilePath() +
                QLatin1Char('/')))
            << share.toStdString();
    }
}

namespace {

// The process's resident set (VmRSS) or its peak since the last reset (VmHWM), in bytes; -1 when unknown.
qint64 residentBytes(const char* field) {
    // Lines look like "VmRSS:    12345 kB": the text after the field name is trimmed, its first
    // word taken and multiplied by 1024. For example, 12345 becomes 12,641,280 bytes.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ')[0].toLongLong() * 1024;
    // The field was not found.
    return -1;
}

} // namespace

// The download goes to a file as it comes: a large one never sits in memory, however much is announced.
TEST(AppUpdater, ALargeDownloadIsNeverHeldInMemory) {
    Harness h;
    Release release = h.signedRelease(QStringLiteral("2.0.0"), "large");
    // 48 MiB of made-up bytes, also announced as the length so the download is not cut short.
    release.generated = 48LL * 1024 * 1024;
    release.declaredLength = release.generated;
    h.releases = {release};
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 starts the peak (VmHWM) again from the present resident set.
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1) GTEST_SKIP() << "no clear_refs";
    clearRefs.close();
    const qint64 before = residentBytes("VmRSS:");
    ASSERT_GT(before, 0);

    std::unique_ptr<AppUpdater> updater = h.makeUpdater();
    // The made-up bytes are no signed archive: refused once verified, from the file. Held in memory, they
    // alone would raise the peak by more than the whole download.
    ASSERT_TRUE(h.waitForLog(QStringLiteral("HV update: aborted: "), 120'000));
    h.pool.waitForDone();
    // The peak since the reset, less the resident size before the download started.
    const qint64 growth = residentBytes("VmHWM:") - before;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer keeps freed memory aside and adds its shadow: the peak then says nothing of the download.
    EXPECT_LT(growth, release.generated / 2) << "peak grew by " << growth / 1024 << " KiB";
#else
    (void)growth;
#endif
    const QString aborted = h.log.snapshot().filter(QStringLiteral("HV update: aborted: ")).join('\n');
    // The refusal names the signature: the bytes were read back from the file and checked.
    EXPECT_TRUE(aborted.contains(QStringLiteral("signature"))) << aborted.toStdString();
    EXPECT_EQ(h.installation.libEntries(), (QStringList{"0.1.0", "current"})); // the download is gone
}

// The app quits while an update downloads: the updater goes first, then the HTTP client (which never calls
// back for a transfer it drops). The partial download must not stay behind.
TEST(AppUpdater, QuittingDuringADownloadLeavesNothingBehind) {
    Harness h;
    Release release = h.signedRelease(QStringLiteral("2.0.0"), "slow");
    // 4 MiB at 256 KiB/s takes about 16 s, so the transfer is still running when the updater is
    // destroyed.
    release.generated = 4LL * 1024 * 1024;
    release.declaredLength = release.generated;
    release.bytesPerSecond = 256 * 1024;
    h.releases = {release};
    std::unique_ptr<AppUpdater> updater = h.makeUpdater();
    const QString partial = QStringLiteral("/") + release.fileName();
    QString stagingFolder;
    // Finds a ".staging-" folder whose partial archive already holds bytes, which means the
    // download has begun writing.
    ASSERT_TRUE(processEventsUntil([&] {
        for (const QString& name : h.installation.libEntries())
            if (name.startsWith(QStringLiteral(".staging-")) &&
                QFileInfo(h.installation.layout().libRoot + QLatin1Char('/') + name + partial).size() > 0)
                stagingFolder = name;
        return !stagingFolder.isEmpty();
    }));
    updater.reset();
    // Checked right after reset() with no events processed and no wait on the pool: the staging
    // folder is gone by the time the updater is.
    EXPECT_EQ(h.installation.libEntries(), (QStringList{"0.1.0", "current"}));
}

// Folders left by processes that ended with an update on its way (killed in a download, or quit before the
// staged version installed) go at the next launch; one that a living process holds stays, and so does
// anything that is not a staging folder of this user.
TEST(AppUpdater, ALaunchRemovesTheStagingFoldersOfEndedProcesses) {
    Harness h;
    h.preferences.setValue(QStringLiteral("updates.automaticChecks"), false);
    const QString libRoot = h.installation.layout().libRoot;
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // What a killed process leaves: its folder, no lock. One holds a partial download, one a staged tree.
    ASSERT_TRUE(QDir().mkpath(libRoot + QStringLiteral("/.staging-killed")));
    ASSERT_TRUE(write(libRoot + QStringLiteral("/.staging-killed/Halvenmoor-2.0.0.tar.gz"), "partial"));
    ASSERT_TRUE(QDir().mkpath(libRoot + QStringLiteral("/.staging-quit/bin")));
    ASSERT_TRUE(write(libRoot + QStringLiteral("/.staging-quit/bin/Halvenmoor"), "#!binary"));
    // A link by that name leads elsewhere: neither it nor what it leads to is touched.
    ASSERT_TRUE(QDir().mkpath(h.temporary.path() + QStringLiteral("/kept")));
    ASSERT_TRUE(write(h.temporary.path() + QStringLiteral("/kept/file"), "kept"));
    // A link named like a staging folder that points outside the lib folder.
    ASSERT_EQ(::symlink(QFile::encodeName(h.temporary.path() + QStringLiteral("/kept")).constData(),
                        QFile::encodeName(libRoot + QStringLiteral("/.staging-link")).constData()),
              0);
    QString problem;
    const std::optional<UserInstallation> other =
        UserInstallation::locate(h.applicationPath, h.installation.layout(), &problem);
    ASSERT_TRUE(other.has_value()) << problem.toStdString();
    // A second UserInstallation makes and holds a staging folder, acting as a live instance's
    // download.
    const std::optional<StagingFolder> held =
        other->makeStagingFolder(&problem); // another instance's download
    ASSERT_TRUE(held.has_value()) << problem.toStdString();
    ASSERT_TRUE(write(held->path() + QStringLiteral("/Halvenmoor-2.0.0.tar.gz"), "downloading"));

    std::unique_ptr<AppUpdater> updater = h.makeUpdater();
    ASSERT_TRUE(updater->controller().isStarted());
    h.pool.waitForDone();
    // The killed and quit folders are gone; the held folder and the link stay. The list is sorted
    // to compare with libEntries' order.
    QStringList expected{"0.1.0", QFileInfo(held->path()).fileName(), ".staging-link", "current"};
    expected.sort();
    EXPECT_EQ(h.installation.libEntries(), expected);
    EXPECT_TRUE(QFileInfo(held->path() + QStringLiteral("/Halvenmoor-2.0.0.tar.gz")).isFile());
    EXPECT_TRUE(QFileInfo(h.temporary.path() + QStringLiteral("/kept/file")).isFile());
}

TEST(AppUpdater, OffersOnlyVersionsAboveTheInstalledOne) {
    // 0.1.0 is equal, 0.1 compares equal as well, and 0.0.9 is older; none is offered, so only the
    // feed is requested.
    for (const QString& version : {QStringLiteral("0.1.0"), QStringLiteral("0.1"), QStringLiteral("0.0.9")}) {
        SCOPED_TRACE(version.toStdString());
        Harness h;
        h.releases = {h.signedRelease(version, "old")};
        std::unique_ptr<AppUpdater> updater = h.makeUpdater();
        ASSERT_TRUE(h.waitForLog(QStringLiteral("HV update: no update: ")));
        EXPECT_EQ(h.server.log().size(), 1); // the feed only
    }
}

TEST(AppUpdater, TheLaterUpdateReadyOnQuitWins) {
    Harness h;
    h.releases = {h.signedRelease(QStringLiteral("2.0.0"), "two")};
    std::unique_ptr<AppUpdater> updater = h.makeUpdater();
    AppUpdater::State& state = updater->state();
    ASSERT_TRUE(processEventsUntil([&] { return state.ready().has_value(); }));
    // The feed now offers only 3.0.0; the next check finds it while 2.0.0 is staged.
    h.releases = {h.signedRelease(QStringLiteral("3.0.0"), "three")};
    int readyWrites = 0;
    QObject::connect(&state, &AppUpdater::State::readyChanged, [&] { ++readyWrites; });
    // Advancing by checkInterval runs the scheduled check.
    h.scheduler.advance(Updater::checkInterval); // the daily check
    // Exactly one readyChanged is expected, replacing 2.0.0 with 3.0.0.
    ASSERT_TRUE(processEventsUntil([&] { return readyWrites == 1; }));
    EXPECT_EQ(state.ready()->version, QStringLiteral("3.0.0"));

    updater->controller().installOnQuit();
    EXPECT_EQ(h.installation.currentTarget(), QStringLiteral("3.0.0"));
    // Only 3.0.0 is installed; the staged 2.0.0 leaves nothing in the lib folder.
    EXPECT_EQ(h.installation.libEntries(), (QStringList{"0.1.0", "3.0.0", "current"}));
    EXPECT_TRUE(h.launched.isEmpty()); // at quit nothing is started
    EXPECT_EQ(h.quits, 0);
}

TEST(AppUpdater, AFakeReadyUpdateShowsButDoesNothing) {
    Harness h;
    // HV_UPDATE_READY makes the state show a ready 9.9 at creation with no download; installNow
    // then launches nothing, quits nothing and leaves `current` at 0.1.0.
    h.environment.set("HV_UPDATE_READY", "9.9");
    h.preferences.setValue(QStringLiteral("updates.automaticChecks"), false);
    std::unique_ptr<AppUpdater> updater = h.makeUpdater();
    ASSERT_TRUE(updater->state().ready().has_value());
    EXPECT_EQ(updater->state().ready()->version, QStringLiteral("9.9"));
    updater->state().ready()->installNow();
    EXPECT_TRUE(h.launched.isEmpty());
    EXPECT_EQ(h.quits, 0);
    EXPECT_EQ(h.installation.currentTarget(), QStringLiteral("0.1.0"));
}

// Starting from the build tree fails locate. Even without HV_TRACE, the failure line appears once
// and one error is recorded with context "updater-start". checkForUpdates then shows only an
// error, written as a sentence and linked to the download page, sends no request and records no
// second error.
TEST(AppUpdater, AFailedStartIsLoggedAndRecordedOnceAndExplainedWhenTheUserAsks) {
    Harness h;
    h.environment.unset("HV_TRACE");                             // the failure line is written all the same
    h.applicationPath = QCoreApplication::applicationFilePath(); // the build tree: not an owned installation
    std::unique_ptr<AppUpdater> updater = h.makeUpdater();
    QStringList failures;
    for (const QString& line : h.log.snapshot())
        if (line.startsWith(QStringLiteral("HV update: updater failed to start: "))) failures << line;
    EXPECT_EQ(failures.size(), 1);
    ASSERT_EQ(h.errors.recorded.size(), 1);
    EXPECT_EQ(h.errors.recorded[0].second, QStringLiteral("updater-start"));
    EXPECT_FALSE(updater->controller().canCheckForUpdates());

    // "Check for Updates…" and "Update Now" never do nothing: they say why, with the download page.
    updater->controller().checkForUpdates();
    EXPECT_EQ(h.driver.shown, QStringList{"error"});
    EXPECT_TRUE(h.driver.lastError.contains(QStringLiteral("updates come from where it was installed")));
    EXPECT_TRUE(isSentence(h.driver.lastError)) << h.driver.lastError.toStdString();
    EXPECT_EQ(h.driver.lastLink, QUrl(QStringLiteral("https://example.org/download/")));
    QCoreApplication::processEvents();
    EXPECT_EQ(h.server.log().size(), 0);
    EXPECT_EQ(h.errors.recorded.size(), 1);
    // The single "HV update:" line is the failure line itself.
    EXPECT_EQ(h.log.snapshot().filter(QStringLiteral("HV update:")).size(),
              1); // no trace lines without HV_TRACE
}

// A build that is not in the user's installation is refused at every launch: each launch says so in the log,
// with the home folder shortened, but only the first launch with that reason sends an error report.
TEST(AppUpdater, ARefusedInstallationIsReportedOnceAcrossLaunches) {
    Harness h;
    h.environment.unset("HV_TRACE");
    // With automatic checks off, a launch that does start makes no request and logs nothing more.
    h.preferences.setValue(QStringLiteral("updates.automaticChecks"), false); // a started updater stays idle
    const QString home = h.installation.home();
    const QString buildTree = home + QStringLiteral("/src/build/bin/Halvenmoor");
    const QString otherBuild = home + QStringLiteral("/src/other/bin/Halvenmoor");
    const QString installed = h.installation.applicationPath();
    struct Launch {
        // Refers to the QStrings above, which outlive the array.
        const QString& application;
        bool starts;
        // Errors recorded in total once this launch has been made, across all launches so far.
        int reportsAfter;
    };
    // Two launches from the build tree give one report. Another build gives a second, and the
    // installed copy starts and gives none. The build tree again after that start gives a third.
    const Launch launches[] = {
        {buildTree, false, 1},  {buildTree, false, 1}, // the same refusal again: no second report
        {otherBuild, false, 2}, {installed, true, 2},
        {buildTree, false, 3}, // refused again after a start: news again
    };
    int launch = 0;
    for (const Launch& l : launches) {
        SCOPED_TRACE(launch++);
        h.applicationPath = l.application;
        // Only lines written during this launch are checked.
        const int linesBefore = int(h.log.snapshot().size());
        const std::unique_ptr<AppUpdater> updater = h.makeUpdater();
        EXPECT_EQ(updater->controller().canCheckForUpdates(), l.starts);
        EXPECT_EQ(h.errors.recorded.size(), l.reportsAfter);
        const QStringList lines = h.log.snapshot().mid(linesBefore);
        const QStringList failures = lines.filter(QStringLiteral("HV update: updater failed to start: "));
        EXPECT_EQ(failures.size(), l.starts ? 0 : 1);
        for (const QString& line : failures) {
            // The home folder is written as "~", so the full home path never appears in the
            // failure line.
            EXPECT_FALSE(line.contains(home)) << line.toStdString();
            EXPECT_TRUE(line.contains(QStringLiteral("~/.local/lib/halvenmoor"))) << line.toStdString();
        }
    }
    for (const auto& [error, context] : h.errors.recorded)
        EXPECT_EQ(context, QStringLiteral("updater-start"));
}

// With checks and downloads off, a user check with an empty feed shows checking and up to date.
// With 2.0.0 offered, the driver's install answer leads to downloading and ready. A third check
// offers the staged 2.0.0 without downloading it again.
TEST(AppUpdater, UserInitiatedCheckShowsEachStep) {
    Harness h;
    h.preferences.setValue(QStringLiteral("updates.automaticChecks"), false);
    h.preferences.setValue(QStringLiteral("updates.automaticDownloads"), false);
    std::unique_ptr<AppUpdater> updater = h.makeUpdater();
    updater->controller().checkForUpdates();
    ASSERT_TRUE(processEventsUntil([&] { return h.driver.shown.size() == 2; }));
    EXPECT_EQ(h.driver.shown, (QStringList{"checking", "up to date"}));

    h.driver.shown.clear();
    h.releases = {h.signedRelease(QStringLiteral("2.0.0"), "new")};
    updater->controller().checkForUpdates();
    ASSERT_TRUE(processEventsUntil([&] { return h.driver.shown.size() == 4; }));
    EXPECT_EQ(h.driver.shown, (QStringList{"checking", "found 2.0.0", "downloading", "ready 2.0.0"}));
    // Asked again, the staged update is offered rather than fetched a second time.
    h.driver.shown.clear();
    updater->controller().checkForUpdates();
    ASSERT_TRUE(processEventsUntil([&] { return h.driver.shown.size() == 2; }));
    EXPECT_EQ(h.driver.shown, (QStringList{"checking", "ready 2.0.0"}));
}

namespace {

// A staged tree as the updater leaves it, its VERSION file holding `marker`; nothing when it cannot be made.
std::optional<StagingFolder> stageTree(const UserInstallation& installation, const QByteArray& marker) {
    QString problem;
    std::optional<StagingFolder> staged = installation.makeStagingFolder(&problem);
    if (!staged) return std::nullopt;
    const QString folder = staged->path();
    QDir().mkpath(folder + QStringLiteral("/bin"));
    QDir().mkpath(folder + QStringLiteral("/share/halvenmoor"));
    QFile program(folder + QStringLiteral("/bin/Halvenmoor"));
    QFile version(folder + QStringLiteral("/share/halvenmoor/VERSION"));
    const bool written = program.open(QIODevice::WriteOnly) && program.write("#!binary " + marker) > 0 &&
                         version.open(QIODevice::WriteOnly) && version.write(marker) > 0;
    if (!written) return std::nullopt;
    return staged;
}

// The VERSION file of the version `current` names, or of the folder `version`.
QByteArray installedMarker(const UserInstallationFixture& fixture,
                           const QString& version = QStringLiteral("current")) {
    QFile file(fixture.layout().libRoot + QLatin1Char('/') + version +
               QStringLiteral("/share/halvenmoor/VERSION"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each prepared layout must be refused with a reason that contains the expected words and is a
// sentence. An untouched fixture is then accepted, with current version 0.1.0.
TEST(UserInstallation, RefusesInstallationsItDoesNotOwn) {
    struct Case {
        const char* name;
        std::function<QString(UserInstallationFixture&)> prepare; ///< returns the application path
        const char* reasonPart;
    };
    const Case cases[] = {
        {"the build tree", [](UserInstallationFixture&) { return QCoreApplication::applicationFilePath(); },
         "updates come from where it was installed"},
        {"no current link",
         [](UserInstallationFixture& f) {
             const QString app = f.layout().libRoot + QStringLiteral("/0.1.0/bin/Halvenmoor");
             QFile::remove(f.layout().libRoot + QStringLiteral("/current"));
             return app;
         },
         "updates come from where it was installed"},
        {"an older version than current",
         [](UserInstallationFixture& f) {
             // An application inside 0.0.1 while `current` names 0.1.0.
             QDir().mkpath(f.layout().libRoot + QStringLiteral("/0.0.1/bin"));
             QFile file(f.layout().libRoot + QStringLiteral("/0.0.1/bin/Halvenmoor"));
             (void)file.open(QIODevice::WriteOnly);
             return file.fileName();
         },
         "not from the version"},
        {"a folder others may write",
         [](UserInstallationFixture& f) {
             ::chmod(QFile::encodeName(f.layout().libRoot).constData(), 0777);
             return f.applicationPath();
         },
         "not owned by you alone"},
        {"no launcher",
         [](UserInstallationFixture& f) {
             QFile::remove(f.layout().launcher);
             return f.applicationPath();
         },
         "launcher"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserInstallationFixture fixture;
        const QString app = c.prepare(fixture);
        QString reason;
        EXPECT_FALSE(UserInstallation::locate(app, fixture.layout(), &reason).has_value());
        EXPECT_TRUE(reason.contains(QString::fromLatin1(c.reasonPart))) << reason.toStdString();
        EXPECT_TRUE(isSentence(reason)) << reason.toStdString();
    }
    UserInstallationFixture owned;
    QString reason;
    const std::optional<UserInstallation> found =
        UserInstallation::locate(owned.applicationPath(), owned.layout(), &reason);
    ASSERT_TRUE(found.has_value()) << reason.toStdString();
    EXPECT_EQ(found->currentVersion(), QStringLiteral("0.1.0"));
}

TEST(UserInstallation, TwoInstallsAtOnceEndWithOneVersionInPlaceAndNothingLeft) {
    // Two instances of the app (two sessions of one user) installing the same update as they quit.
    const auto stage = [](const UserInstallation& installation) { return stageTree(installation, "new"); };
    int sound = 0;
    QString firstFault;
    // 200 rounds in which two threads activate the same 2.0.0 at once. A round is sound only when
    // exactly one installs, the other gives one of two known refusals, the lib folder holds 0.1.0,
    // 2.0.0 and current, and current's VERSION reads "new".
    for (int pair = 0; pair < 200; ++pair) {
        UserInstallationFixture fixture;
        QString problem;
        const std::optional<UserInstallation> installation =
            UserInstallation::locate(fixture.applicationPath(), fixture.layout(), &problem);
        ASSERT_TRUE(installation.has_value()) << problem.toStdString();
        std::array<std::optional<StagingFolder>, 2> staged = {stage(*installation), stage(*installation)};
        ASSERT_TRUE(staged[0] && staged[1]);
        std::array<bool, 2> installed{};
        std::array<QString, 2> problems;
        // Both threads wait here, so their activate calls start together.
        std::latch start(2);
        {
            // The jthreads join at the end of this block, before any result is read.
            std::array<std::jthread, 2> installers;
            for (size_t i = 0; i < 2; ++i)
                installers[i] = std::jthread([&, i] {
                    start.arrive_and_wait();
                    installed[i] =
                        installation->activate(staged[i]->path(), QStringLiteral("2.0.0"), &problems[i]);
                    // The thread that failed removes its own staging, so a leftover would show in
                    // the lib folder.
                    if (!installed[i]) staged[i]->remove(); // as the updater does
                });
        }
        QFile version(fixture.layout().libRoot + QStringLiteral("/current/share/halvenmoor/VERSION"));
        // When neither installed, thread 0 is taken as the loser; the round still fails the
        // installed check.
        const size_t loser = installed[0] ? 1 : 0;
        const bool clearRefusal =
            problems[loser] == QStringLiteral("another installation is running") ||
            problems[loser] == QStringLiteral("version 2.0.0 is already the one in use");
        const QStringList entries = fixture.libEntries();
        if (installed[0] != installed[1] && clearRefusal &&
            entries == QStringList{"0.1.0", "2.0.0", "current"} &&
            fixture.currentTarget() == QStringLiteral("2.0.0") && version.open(QIODevice::ReadOnly) &&
            version.readAll() == "new") {
            ++sound;
        } else if (firstFault.isEmpty()) {
            // Only the first failing round is described, to keep the message short.
            firstFault = QStringLiteral("pair %1: installed %2 and %3 (%4 | %5), left %6")
                             .arg(pair)
                             .arg(installed[0])
                             .arg(installed[1])
                             .arg(problems[0], problems[1], entries.join(QLatin1Char(' ')));
        }
    }
    EXPECT_EQ(sound, 200) << firstFault.toStdString();
}

// Two instances staged different versions and quit one after the other: `current` only ever moves forward,
// never back and never sideways to another build of the same release.
TEST(UserInstallation, NeverSwitchesBackToAnOlderVersion) {
    struct Case {
        const char* first;
        const char* second;
        bool secondInstalls;
        const char* current;
    };
    // 3.0.0 after 2.0.0 installs. An older release, a pre-release of the same version, 2.0.9 after
    // 2.0.10 (compared as numbers), another build "+b" of the same release, and 1.1.0 after 1.1
    // (equal) are all refused.
    const Case cases[] = {
        {"2.0.0", "3.0.0", true, "3.0.0"},        {"3.0.0", "2.0.0", false, "3.0.0"},
        {"2.0.0", "2.0.0-rc.1", false, "2.0.0"},  {"2.0.10", "2.0.9", false, "2.0.10"},
        {"1.1.0+a", "1.1.0+b", false, "1.1.0+a"}, {"1.1", "1.1.0", false, "1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        UserInstallationFixture fixture;
        QString problem;
        const std::optional<UserInstallation> installation =
            UserInstallation::locate(fixture.applicationPath(), fixture.layout(), &problem);
        ASSERT_TRUE(installation.has_value()) << problem.toStdString();
        const std::optional<StagingFolder> first = stageTree(*installation, c.first);
        const std::optional<StagingFolder> second = stageTree(*installation, c.second);
        ASSERT_TRUE(first && second);
        ASSERT_TRUE(installation->activate(first->path(), QString::fromLatin1(c.first), &problem))
            << problem.toStdString();
        EXPECT_EQ(installation->activate(second->path(), QString::fromLatin1(c.second), &problem),
                  c.secondInstalls)
            << problem.toStdString();
        EXPECT_EQ(fixture.currentTarget(), QString::fromLatin1(c.current));
        // Each staged tree's marker is its version, so the marker shows which tree `current`
        // holds.
        EXPECT_EQ(installedMarker(fixture), QByteArray(c.current));
        // A refused tree stays where it was staged, for the updater to remove.
        if (!c.secondInstalls) {
            EXPECT_TRUE(QFileInfo(second->path() + QStringLiteral("/bin/Halvenmoor")).isFile());
        }
    }
}

// An instance started from 2.0.0 runs on after the user put 0.1.0 back by hand. Installing 2.0.0 again would
// replace the folder under it: refused while it runs, done once it has ended.
TEST(UserInstallation, NeverRemovesAVersionFolderARunningInstanceUses) {
    UserInstallationFixture fixture;
    const QString libRoot = fixture.layout().libRoot;
    QString problem;
    std::optional<UserInstallation> installing =
        UserInstallation::locate(fixture.applicationPath(), fixture.layout(), &problem);
    ASSERT_TRUE(installing.has_value()) << problem.toStdString();
    // Installs 2.0.0 with marker "running" while `current` named 0.1.0.
    std::optional<StagingFolder> running = stageTree(*installing, "running");
    ASSERT_TRUE(running && installing->activate(running->path(), QStringLiteral("2.0.0"), &problem))
        << problem.toStdString();
    running.reset(); // as the updater lets go of the installed tree before the new version starts
    // Located while `current` names 2.0.0, this object acts as an instance running from 2.0.0.
    std::optional<UserInstallation> instance =
        UserInstallation::locate(fixture.applicationPath(), fixture.layout(), &problem);
    ASSERT_TRUE(instance.has_value()) << problem.toStdString();
    const QByteArray current = QFile::encodeName(libRoot + QStringLiteral("/current"));
    // The user puts 0.1.0 back by hand, replacing the link.
    ASSERT_EQ(::unlink(current.constData()), 0);
    ASSERT_EQ(::symlink("0.1.0", current.constData()), 0);

    const std::optional<StagingFolder> again = stageTree(*installing, "again");
    ASSERT_TRUE(again.has_value());
    // Installing 2.0.0 again would replace a folder the instance runs from, so it is refused. The
    // folder keeps "running" and `current` stays at 0.1.0.
    EXPECT_FALSE(installing->activate(again->path(), QStringLiteral("2.0.0"), &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("running"))) << problem.toStdString();
    EXPECT_EQ(installedMarker(fixture, QStringLiteral("2.0.0")), QByteArray("running"));
    EXPECT_EQ(fixture.currentTarget(), QStringLiteral("0.1.0"));

    instance.reset(); // the instance quits
    // With the instance gone, the same staged tree now installs.
    EXPECT_TRUE(installing->activate(again->path(), QStringLiteral("2.0.0"), &problem))
        << problem.toStdString();
    EXPECT_EQ(installedMarker(fixture), QByteArray("again"));
}
