/*
 * Exercises AppServices end to end against a local HTTPS server, a fake clock, a manual scheduler,
 * a fake environment and a temporary data folder. Each test builds a World, writes services.json
 * and creates AppServices over a RemoteSettings. It then calls configure() and waits on the
 * RemoteConfigClient's fetchFinished signal before it checks the settings' version and values, the
 * server's request log, breadcrumbs and captured log lines. The cases cover a missing or rejected
 * configuration, successful, failed, redirected, cached and timer-driven fetches, error reports,
 * trace-only logging, and a crash in a child process that the next launch reports.
 */
#include "services/AppServices.h"

#include "fakes/DeathTestFolder.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeEnvironment.h"
#include "fakes/LocalHttpsServer.h"
#include "fakes/ManualScheduler.h"
#include "platform/BackgroundPool.h"
#include "platform/Log.h"
#include "platform/linux/NetworkHttpClient.h"
#include "services/CrashHandler.h"
#include "services/RemoteSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>

using namespace hv;
using hvtest::LocalHttpsServer;
using Key = RemoteSettings::Key;
using Status = RemoteConfigClient::Status;

namespace {

// Written into services.json by writeValidConfig; tests check that it reaches the server as the
// x-api-key header and that its "5ecret" part appears in no log line or breadcrumb.
constexpr auto apiKey = "key-5ecret";

// Every log line while it lives.
class LogCapture {
public:
    // Installs a process-wide capture callback; every append takes m_mutex, so lines written from
    // other threads are added one at a time.
    LogCapture() {
        setLogCapture([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(QString::fromStdString(line));
        });
    }
    // An empty function removes the callback, so nothing calls into this object once it is
    // destroyed.
    ~LogCapture() { setLogCapture({}); }
    // Returns a copy made under the lock, so the caller can iterate while more lines arrive.
    [[nodiscard]] QStringList lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // The prefix is escaped and anchored with "^", so characters such as ':' or '(' in it match
    // literally and only at the start of a line.
    [[nodiscard]] QStringList linesStartingWith(const QString& prefix) const {
        return lines().filter(QRegularExpression("^" + QRegularExpression::escape(prefix)));
    }

private:
    // Mutable so that the const lines() can lock it.
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// One launch's worth of services against the local server; the data folder, clock and server outlive it.
struct World {
    // Holds services.json and the data folder; both go when the World is destroyed.
    QTemporaryDir dir;
    LocalHttpsServer server;
    // The default /config answer carries ETag "one" and a share_suggestion_min_days of 2, the same
    // as the default, so a success changes only the version. Tests replace it before configure(),
    // and the handler reads it at request time.
    LocalHttpsServer::Reply configReply{.headers = {{"ETag", "\"one\""}},
                                        .body = R"({"share_suggestion_min_days":2})"};
    // The status every /reports request gets; nothing else is sent back for a report.
    int reportStatus = 200;
    hvtest::FakeClock clock;
    // Driven by the fake clock; tests call advance() to fire refetch timers without waiting in
    // real time.
    hvtest::ManualScheduler scheduler{&clock};
    hvtest::FakeEnvironment environment;
    // The destructor waits for this pool, so background writes into dir end before any member is
    // destroyed.
    BackgroundPool pool{2};
    // Built from trusting(), so the local server's certificate passes TLS checks.
    NetworkHttpClient http{trusting()};
    QString configQuery;

    // Routes by target prefix: anything under /reports gets only reportStatus, and every other
    // target, including /config with a query, gets configReply.
    World() {
        server.setHandler([this](const LocalHttpsServer::Request& request) {
            if (request.target.startsWith("/reports")) return LocalHttpsServer::Reply{.status = reportStatus};
            return configReply;
        });
    }
    // Background tasks may still write cache or report files into dir; waiting here keeps them
    // from outliving the folder and the server.
    ~World() { pool.waitForDone(); }

    // Adds the shared test certificate to the trusted list; a client built without these options
    // cannot reach the server, which the untrusted-certificate case relies on.
    static NetworkHttpClient::Options trusting() {
        NetworkHttpClient::Options options;
        options.trustedCertificates = {hvtest::TestCertificate::shared().certificate};
        return options;
    }

    [[nodiscard]] QString configFile() const { return dir.filePath(QStringLiteral("services.json")); }
    // Only the path is computed; the folder is not created here, which lets the first test check
    // that an unconfigured launch never makes it.
    [[nodiscard]] QString dataFolder() const { return dir.filePath(QStringLiteral("data")); }

    void writeConfig(const QByteArray& text) const {
        QFile file(configFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // The query is appended to the /config path. For example, "?app=hv&token=query-5ecret" yields
    // ".../config?app=hv&token=query-5ecret", whose secret part the trace test then looks for in
    // the logs.
    void writeValidConfig(const QString& query = {}) const {
        writeConfig(QStringLiteral(R"({"crashReportURL":"%1","remoteConfigURL":"%2","apiKey":"%3"})")
                        .arg(server.url(QStringLiteral("/reports")).toString(),
                             server.url(QStringLiteral("/config") + query).toString(),
                             QString::fromLatin1(apiKey))
                        .toUtf8());
    }

    // By default the World's trusting client is used; a caller may pass another client.
    // installCrashHandler is false, so ordinary tests install no process-wide signal handlers.
    [[nodiscard]] std::unique_ptr<AppServices> services(RemoteSettings& settings,
                                                        HttpClient* client = nullptr) {
        return std::make_unique<AppServices>(AppServices::Dependencies{
            .http = client ? *client : http,
            .clock = clock,
            .scheduler = scheduler,
            .environment = environment,
            .pool = pool,
            .remoteSettings = settings,
            .configFile = configFile(),
            .appDataFolder = dataFolder(),
            .version = QStringLiteral("2.4.0"),
            .homePath = QStringLiteral("/home/tester"),
            .installCrashHandler = false,
        });
    }

    // Counts only requests whose target starts with /config, so report uploads are excluded; each
    // matching bool adds 1.
    [[nodiscard]] int configRequests() const {
        int count = 0;
        for (const LocalHttpsServer::Request& request : server.log())
            count += request.target.startsWith("/config");
        return count;
    }
};

// Waits for the fetch that configure() started (or the next one) to finish, then lets posted work run.
Status waitForFetch(AppServices& services) {
    // Fails the test but returns early when configure() made no client, so the spy below never
    // gets a null sender.
    EXPECT_NE(services.remoteConfigClient(), nullptr);
    if (!services.remoteConfigClient()) return Status::failed;
    // The spy is attached after configure() returns, so it only catches a fetch that ends after
    // this point.
    QSignalSpy finished(services.remoteConfigClient(), &RemoteConfigClient::fetchFinished);
    EXPECT_TRUE(finished.wait(20'000));
    // Lets queued slots such as the settings update run before the caller checks values.
    QCoreApplication::processEvents();
    // Reads the first argument of the first emission; a timeout leaves the spy empty and yields
    // failed.
    return finished.isEmpty() ? Status::failed : finished.first().first().value<Status>();
}

// False when no reporter exists; otherwise true when any breadcrumb contains the prefix, since
// filter matches substrings.
bool hasFetchFailedBreadcrumb(const AppServices& services) {
    const CrashReporter* reporter = services.crashReporter();
    return reporter &&
           !reporter->breadcrumbs().filter(QStringLiteral("Remote Config fetch failed: ")).isEmpty();
}

} // namespace

// Two inputs, no file and a file whose only URL is plain http, must both leave AppServices
// unconfigured: no reporter, client, crash handler, data folder, request, pending timer or
// settings change.
TEST(AppServices, WithoutAValidConfigurationNothingStarts) {
    for (const QByteArray& config :
         {QByteArray(), QByteArray(R"({"crashReportURL":"http://reports.example/"})")}) {
        SCOPED_TRACE(config.isEmpty() ? "no services.json" : "plain-http URL");
        World world;
        if (!config.isEmpty()) world.writeConfig(config);
        LogCapture log;
        RemoteSettings settings;
        auto services = world.services(settings);

        services->configure();
        // Called on unconfigured services to show they do nothing visible: no request and no
        // folder follow.
        services->recordError(QStringLiteral("failed"), QStringLiteral("scan"));
        services->breadcrumb(QStringLiteral("step"));
        QCoreApplication::processEvents();

        EXPECT_FALSE(services->isConfigured());
        EXPECT_EQ(services->crashReporter(), nullptr);
        EXPECT_EQ(services->remoteConfigClient(), nullptr);
        EXPECT_FALSE(CrashHandler::isInstalled());
        EXPECT_FALSE(QFileInfo::exists(world.dataFolder()));
        EXPECT_TRUE(world.server.log().isEmpty());
        EXPECT_EQ(world.scheduler.pendingCount(), 0);
        EXPECT_EQ(settings.version(), 0);
        // The defaults hold: suggestions enabled, 2 minimum days, 10 reset days and an empty
        // minimum version.
        EXPECT_TRUE(settings.boolValue(Key::shareSuggestionsEnabled));
        EXPECT_EQ(settings.doubleValue(Key::shareSuggestionMinDays), 2);
        EXPECT_EQ(settings.doubleValue(Key::shareSuggestionResetDays), 10);
        EXPECT_EQ(settings.stringValue(Key::minimumAppVersion), QString());
        // A missing file is silent; a file that is present but rejected writes exactly one "HV
        // services:" line.
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("HV services:")).size(), config.isEmpty() ? 0 : 1);
    }
}

// A second configure() after a finished fetch must not fetch again: one /config request in all,
// and the version goes from 0 to 1.
TEST(AppServices, ConfiguresOnceAndASuccessfulFetchRaisesTheVersionByOne) {
    World world;
    world.writeValidConfig();
    RemoteSettings settings;
    auto services = world.services(settings);

    services->configure();
    EXPECT_EQ(waitForFetch(*services), Status::fetchedFromRemote);
    services->configure();
    QCoreApplication::processEvents();

    EXPECT_TRUE(services->isConfigured());
    EXPECT_EQ(world.configRequests(), 1);
    EXPECT_EQ(world.server.log()[0].header("x-api-key"), apiKey);
    // The values equal the defaults: a success raises the version all the same, and only once.
    EXPECT_EQ(settings.version(), 1);
    EXPECT_EQ(settings.doubleValue(Key::shareSuggestionMinDays), 2);
}

// Each case fails the fetch in a different way; the settings must keep version 0 and their
// defaults, and a "Remote Config fetch failed: " breadcrumb must be left.
TEST(AppServices, AFailedFetchKeepsTheValuesAndLeavesABreadcrumb) {
    const QByteArray changed = R"({"share_suggestion_min_days":9})";
    struct Case {
        const char* name;
        LocalHttpsServer::Reply reply;
        bool trusted = true;
    };
    // The 64 KiB case sends 70,000 digits inside one string, more than 65,536 bytes.
    const Case cases[] = {
        {"status 500", {.status = 500, .body = changed}},
        {"not JSON", {.body = "{\"share_suggestion_min_days\":"}},
        {"not an object", {.body = "[9]"}},
        {"over 64 KiB", {.body = R"({"minimum_app_version":")" + QByteArray(70'000, '9') + "\"}"}},
        {"untrusted certificate", {.body = changed}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.writeValidConfig();
        // Replaced before configure(), so the first and only fetch gets this reply.
        world.configReply = c.reply;
        // Built without the test certificate: the TLS handshake fails before the server logs a
        // request, which is why that case expects zero /config requests.
        NetworkHttpClient systemTrustOnly;
        RemoteSettings settings;
        auto services = world.services(settings, c.trusted ? nullptr : &systemTrustOnly);

        services->configure();
        EXPECT_EQ(waitForFetch(*services), Status::failed);

        EXPECT_EQ(settings.version(), 0);
        EXPECT_EQ(settings.doubleValue(Key::shareSuggestionMinDays), 2);
        EXPECT_EQ(settings.stringValue(Key::minimumAppVersion), QString());
        EXPECT_TRUE(hasFetchFailedBreadcrumb(*services));
        // The untrusted case expects 0 requests, every other case 1.
        EXPECT_EQ(world.configRequests(), c.trusted ? 1 : 0);
    }
}

// The configured host sends both the fetch and the report on to another host: that host never sees the key
// or the report, and what it would answer is never used.
TEST(AppServices, ARedirectToAnotherHostGetsNeitherTheKeyNorTheReport) {
    // Both servers run on this machine; rewriting the host to "localhost" makes the 307 Location
    // name a different host while keeping the other server's port and the original target.
    World world;
    world.writeValidConfig();
    LocalHttpsServer other([](const LocalHttpsServer::Request&) {
        return LocalHttpsServer::Reply{.body =
                                           R"({"minimum_app_version":"9.0","share_suggestion_min_days":9})"};
    });
    // Every request to the configured server, fetch and report alike, is answered with the
    // redirect.
    world.server.setHandler([&](const LocalHttpsServer::Request& request) {
        QUrl elsewhere = other.url(QString::fromUtf8(request.target));
        elsewhere.setHost(QStringLiteral("localhost"));
        return LocalHttpsServer::Reply{.status = 307, .headers = {{"Location", elsewhere.toEncoded()}}};
    });
    RemoteSettings settings;
    auto services = world.services(settings);

    services->configure();
    EXPECT_EQ(waitForFetch(*services), Status::failed);
    services->recordError(QStringLiteral("failed"), QStringLiteral("scan"));
    // Waits until both the fetch and the report have reached the configured server and the upload
    // has ended.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return world.server.log().size() == 2 && !services->crashReporter()->isUploading(); }, 20'000));

    // The other server's log stays empty, so neither the key nor the report left for it, and its
    // "9.0" and 9 never reach the settings.
    EXPECT_TRUE(other.log().isEmpty());
    EXPECT_EQ(settings.version(), 0);
    EXPECT_EQ(settings.stringValue(Key::minimumAppVersion), QString());
    EXPECT_EQ(settings.doubleValue(Key::shareSuggestionMinDays), 2);
    EXPECT_TRUE(hasFetchFailedBreadcrumb(*services));
    EXPECT_EQ(services->crashReporter()->pendingReports().size(), 1); // kept for a later try
}

// First launch: a fetch returns 9 and the values are cached. At 59 minutes a second launch sends
// no request and takes 9 and version 1 from the cache. At 60 minutes a third launch sends
// If-None-Match with the saved ETag, gets 304 and keeps the cached values.
TEST(AppServices, TheNextLaunchWithinTheIntervalFetchesNothingAndKeepsTheFetchedValues) {
    World world;
    world.writeValidConfig();
    world.configReply.body = R"({"share_suggestion_min_days":9})";
    {
        RemoteSettings settings;
        auto services = world.services(settings);
        services->configure();
        EXPECT_EQ(waitForFetch(*services), Status::fetchedFromRemote);
        EXPECT_EQ(settings.doubleValue(Key::shareSuggestionMinDays), 9);
    }
    // The cache is written on the pool; waiting makes sure the next launch can read it.
    world.pool.waitForDone(); // the cache is written

    // One minute short of the point where the third launch does fetch.
    world.clock.advance(std::chrono::minutes(59));
    {
        RemoteSettings settings;
        auto services = world.services(settings);
        services->configure();
        EXPECT_EQ(waitForFetch(*services), Status::usedEarlierValues);
        EXPECT_EQ(world.configRequests(), 1);
        EXPECT_EQ(settings.version(), 1);
        EXPECT_EQ(settings.doubleValue(Key::shareSuggestionMinDays), 9);
    }

    world.clock.advance(std::chrono::minutes(1));
    // A 304 with no body: only the conditional request's outcome matters.
    world.configReply = {.status = 304};
    {
        RemoteSettings settings;
        auto services = world.services(settings);
        services->configure();
        EXPECT_EQ(waitForFetch(*services), Status::usedEarlierValues);
        ASSERT_EQ(world.configRequests(), 2);
        EXPECT_EQ(world.server.log().last().header("if-none-match"), "\"one\"");
        EXPECT_EQ(settings.version(), 1);
        EXPECT_EQ(settings.doubleValue(Key::shareSuggestionMinDays), 9);
    }
}

// After the first fetch (version 1), each scheduler advance by minimumFetchInterval runs one more
// fetch. Equal values keep the version, a changed minimum version raises it to 2, and a 500 keeps
// both version and values.
TEST(AppServices, TheRefetchTimerRaisesTheVersionOnlyWhenValuesChange) {
    World world;
    world.writeValidConfig();
    RemoteSettings settings;
    auto services = world.services(settings);
    services->configure();
    waitForFetch(*services);
    ASSERT_EQ(settings.version(), 1);

    // One spy serves all three rounds, because each wait() returns on a new emission.
    QSignalSpy finished(services->remoteConfigClient(), &RemoteConfigClient::fetchFinished);
    world.scheduler.advance(AppServices::minimumFetchInterval); // same values again
    ASSERT_TRUE(finished.wait(20'000));
    QCoreApplication::processEvents();
    EXPECT_EQ(world.configRequests(), 2);
    EXPECT_EQ(settings.version(), 1);

    world.configReply.body = R"({"minimum_app_version":"3.0"})";
    world.scheduler.advance(AppServices::minimumFetchInterval);
    ASSERT_TRUE(finished.wait(20'000));
    QCoreApplication::processEvents();
    EXPECT_EQ(world.configRequests(), 3);
    EXPECT_EQ(settings.version(), 2);
    EXPECT_EQ(settings.stringValue(Key::minimumAppVersion), QStringLiteral("3.0"));

    // The body from the round before is still sent, but with status 500 it is not applied.
    world.configReply.status = 500;
    world.scheduler.advance(AppServices::minimumFetchInterval);
    ASSERT_TRUE(finished.wait(20'000));
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.version(), 2);
    EXPECT_EQ(settings.stringValue(Key::minimumAppVersion), QStringLiteral("3.0"));
}

// The report's userInfo "context" is the context argument, not the caller's own "context" entry.
// The home path /home/tester in the description becomes "~", and a 200 reply leaves no pending
// report.
TEST(AppServices, RecordsErrorsWithTheirContextAndSendsThem) {
    World world;
    world.writeValidConfig();
    RemoteSettings settings;
    auto services = world.services(settings);
    services->configure();
    waitForFetch(*services);

    services->recordError(QStringLiteral("no such file: /home/tester/scan.hvscan"),
                          QStringLiteral("load-saved-scan"),
                          {{QStringLiteral("context"), QStringLiteral("the caller's")}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return world.server.log().size() == 2 && !services->crashReporter()->isUploading(); }, 20'000));

    const LocalHttpsServer::Request& sent = world.server.log().last();
    EXPECT_EQ(sent.target, "/reports");
    const QJsonObject report = QJsonDocument::fromJson(sent.body).object();
    EXPECT_EQ(report.value(QStringLiteral("userInfo")).toObject().value(QStringLiteral("context")).toString(),
              QStringLiteral("load-saved-scan"));
    EXPECT_EQ(
        report.value(QStringLiteral("error")).toObject().value(QStringLiteral("description")).toString(),
        QStringLiteral("no such file: ~/scan.hvscan"));
    EXPECT_TRUE(services->crashReporter()->pendingReports().isEmpty());
}

// Both runs fail the fetch with a 500 and put a secret in the config URL's query. Without HV_TRACE
// no installation id file or trace line appears. With it, the id file exists, two installation
// lines appear (the second holding a 36-character hyphenated id) and one remote config line. In
// neither run does "5ecret" reach any log line or breadcrumb.
TEST(AppServices, TracesAndTheInstallationIdOnlyUnderHvTrace) {
    for (const bool tracing : {false, true}) {
        SCOPED_TRACE(tracing ? "HV_TRACE" : "no HV_TRACE");
        World world;
        world.writeValidConfig(QStringLiteral("?app=hv&token=query-5ecret"));
        world.configReply = {.status = 500};
        // FakeEnvironment set with an empty value: the presence of HV_TRACE is what turns tracing
        // on.
        if (tracing) world.environment.set("HV_TRACE", "");
        LogCapture log;
        RemoteSettings settings;
        auto services = world.services(settings);

        services->configure();
        waitForFetch(*services);
        // The installation id file is written on the pool; waiting makes the file check reliable.
        world.pool.waitForDone();
        QCoreApplication::processEvents();

        const QString idFile = world.dataFolder() + QStringLiteral("/InstallationId");
        const QStringList identity = log.linesStartingWith(QStringLiteral("HV installations: "));
        const QStringList remote = log.linesStartingWith(QStringLiteral("HV remote config: "));
        if (!tracing) {
            EXPECT_FALSE(QFileInfo::exists(idFile));
            EXPECT_TRUE(identity.isEmpty());
            EXPECT_TRUE(remote.isEmpty());
        } else {
            EXPECT_TRUE(QFileInfo::exists(idFile));
            ASSERT_EQ(identity.size(), 2);
            EXPECT_EQ(identity[0], QStringLiteral("HV installations: asking for the installation id"));
            EXPECT_TRUE(QRegularExpression(
                            QStringLiteral("^HV installations: installation id [0-9a-f-]{36}, error none$"))
                            .match(identity[1])
                            .hasMatch())
                << identity[1].toStdString();
            ASSERT_EQ(remote.size(), 1);
            EXPECT_TRUE(remote[0].startsWith(QStringLiteral("HV remote config: status 2, error ")));
        }
        for (const QString& line : log.lines()) {
            EXPECT_FALSE(line.contains(QStringLiteral("5ecret"))) << line.toStdString();
        }
        for (const QString& crumb : services->crashReporter()->breadcrumbs()) {
            EXPECT_FALSE(crumb.contains(QStringLiteral("5ecret"))) << crumb.toStdString();
        }
    }
}

// A configured launch crashes in a child process; the next launch (the parent) reports the crash.
TEST(AppServicesDeathTest, AConfiguredLaunchThatCrashesIsReportedByTheNext) {
    // In "threadsafe" style the child runs this test from the start again, so the code before
    // EXPECT_EXIT runs in both processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const hvtest::DeathTestFolder shared;
    const QString& folder = shared.path();
    const QString configFile = folder + QStringLiteral("/services.json");
    // Only the parent writes services.json; the child shares the folder and finds the file already
    // there.
    if (!shared.isChild()) {
        // Nothing listens on port 1: uploads fail and the report stays in the spool to be looked at.
        QFile file(configFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"crashReportURL":"https://127.0.0.1:1/reports"})");
    }
    hvtest::FakeClock clock;
    hvtest::ManualScheduler scheduler{&clock};
    hvtest::FakeEnvironment environment;
    BackgroundPool pool{1};
    NetworkHttpClient http;
    RemoteSettings settings;
    auto launch = [&](bool installCrashHandler) {
        return std::make_unique<AppServices>(AppServices::Dependencies{
            .http = http,
            .clock = clock,
            .scheduler = scheduler,
            .environment = environment,
            .pool = pool,
            .remoteSettings = settings,
            .configFile = configFile,
            .appDataFolder = folder + QStringLiteral("/data"),
            .version = QStringLiteral("2.4.0"),
            .homePath = QStringLiteral("/home/tester"),
            .installCrashHandler = installCrashHandler,
        });
    };

    // The child installs the crash handler, leaves a breadcrumb and raises SIGBUS. Exit code 3
    // means the handler was never installed and 4 means raise returned; either fails the
    // KilledBySignal check instead of passing silently.
    EXPECT_EXIT(
        {
            auto services = launch(true);
            services->configure();
            if (!CrashHandler::isInstalled()) std::_Exit(3);
            services->breadcrumb(QStringLiteral("test crash requested"));
            std::raise(SIGBUS);
            std::_Exit(4);
        },
        testing::KilledBySignal(SIGBUS), "");

    // The parent's launch has no handler of its own; configure() finds what the crashed child left
    // and turns it into a report.
    auto services = launch(false);
    services->configure();
    CrashReporter* reporter = services->crashReporter();
    ASSERT_NE(reporter, nullptr);
    pool.waitForDone();                // the report is written
    QCoreApplication::processEvents(); // and its upload started
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reporter->isUploading(); }, 20'000));
    // The marker the crashed launch left is consumed once the report is made.
    EXPECT_FALSE(QFileInfo::exists(reporter->markerPath()));
    const QStringList pending = reporter->pendingReports();
    // With nothing listening on port 1 the upload fails, so exactly one report stays pending; it
    // is fatal, names the signal and ends with the child's breadcrumb.
    ASSERT_EQ(pending.size(), 1);
    QFile file(pending[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_TRUE(report.value(QStringLiteral("fatal")).toBool());
    EXPECT_EQ(
        report.value(QStringLiteral("error")).toObject().value(QStringLiteral("description")).toString(),
        QStringLiteral("fatal signal 7 (SIGBUS)"));
    EXPECT_TRUE(report.value(QStringLiteral("breadcrumbs"))
                    .toArray()
                    .last()
                    .toString()
                    .endsWith(QStringLiteral("test crash requested")));
}
