/*
 * Tests for CrashReporter and CrashHandler. Breadcrumbs and recorded errors pass through home-path
 * and key redaction into JSON reports in a private spool folder, and an HTTPS upload clears a
 * report only on a 2xx reply. A second flow covers fatal crashes: a forked or death-test child
 * installs the handler and dies, leaving a marker file that the next reporter's collectCrashMarker
 * turns into a fatal report. Each test builds its own temporary folder, FakeClock, single-thread
 * BackgroundPool and HTTP client. Reports are written on the pool, so tests call waitForDone
 * before reading pendingReports.
 */
#include "services/CrashReporter.h"

#include "SystemFixtures.h"
#include "TestFiles.h"
#include "fakes/DeathTestFolder.h"
#include "fakes/FakeClock.h"
#include "fakes/LocalHttpsServer.h"
#include "fakes/PipeWaker.h"
#include "platform/BackgroundPool.h"
#include "platform/Log.h"
#include "platform/linux/NetworkHttpClient.h"
#include "services/CrashHandler.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace hv;
using hvtest::LocalHttpsServer;
using hvtest::PipeWaker;

namespace {

// Home folder handed to the reporter as homePath; tests expect paths under it to show as "~" in
// breadcrumbs and reports.
constexpr auto home = "/home/tester";
// Sent as the upload header; tests expect any copy of it inside text to become "<redacted>" and
// never to reach a request body.
const QByteArray apiKey = "key-5ecret";

// Puts the spool under a Reports subfolder of the test's own folder; the empty default uploadUrl
// is used by tests that make no upload.
CrashReporter::Options options(const QString& folder, const QUrl& uploadUrl = {}) {
    CrashReporter::Options o;
    o.reportsFolder = folder + QStringLiteral("/Reports");
    o.uploadUrl = uploadUrl;
    o.apiKey = apiKey;
    o.version = QStringLiteral("2.4.0");
    o.homePath = QString::fromLatin1(home);
    return o;
}

// Gives the real HTTP client the local test server's certificate to trust, so HTTPS to that server
// can succeed.
NetworkHttpClient::Options trustingTestServer() {
    NetworkHttpClient::Options o;
    o.trustedCertificates = {hvtest::TestCertificate::shared().certificate};
    return o;
}

// A missing or unreadable file records a test failure and yields an empty object, so later field
// checks fail instead of crashing.
QJsonObject readReport(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Masks with 07777 to keep only the permission bits, so the result compares directly with 0600 or
// 0700 without the file-type bits.
mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 07777;
}

} // namespace

// 71 breadcrumbs go in and 64 stay, so the oldest seven ("step 0" to "step 6") drop out and "step
// 7" comes first. Each crumb is prefixed with the clock's time and a space; in the last one the
// home path is folded to "~", the URL query is dropped and the key is redacted.
TEST(CrashReporter, KeepsTheLatestBreadcrumbsWithoutPrivatePaths) {
    QTemporaryDir dir;
    hvtest::FakeClock clock;
    BackgroundPool pool(1);
    NetworkHttpClient http;
    CrashReporter reporter(options(dir.path()), http, clock, pool);
    for (int i = 0; i < 70; ++i)
        reporter.addBreadcrumb(QStringLiteral("step %1").arg(i));
    reporter.addBreadcrumb(
        QStringLiteral("opened /home/tester/Photos and https://x.example/a?token=%1 with %1")
            .arg(QString::fromLatin1(apiKey)));

    const QStringList crumbs = reporter.breadcrumbs();
    ASSERT_EQ(crumbs.size(), 64);
    EXPECT_TRUE(crumbs.first().endsWith(QStringLiteral(" step 7"))) << crumbs.first().toStdString();
    EXPECT_TRUE(crumbs.last().startsWith(QStringLiteral("2026-01-01T00:00:00.000Z ")));
    EXPECT_TRUE(
        crumbs.last().endsWith(QStringLiteral("opened ~/Photos and https://x.example/a with <redacted>")))
        << crumbs.last().toStdString();
}

// The error text and a userInfo value equal to the home path are shortened to "~".
// "/home/testers/x" is kept because it only shares a text prefix with the home path, not a whole
// folder. The caller's own "context" entry is replaced by the context argument "scan".
TEST(CrashReporter, WritesOnePrivateReportPerError) {
    QTemporaryDir dir;
    hvtest::FakeClock clock;
    BackgroundPool pool(1);
    NetworkHttpClient http;
    CrashReporter reporter(options(dir.path()), http, clock, pool);
    reporter.addBreadcrumb(QStringLiteral("scan started"));

    reporter.recordError(QStringLiteral("cannot read /home/tester/tax.pdf"), QStringLiteral("scan"),
                         {{QStringLiteral("context"), QStringLiteral("the caller's own")},
                          {QStringLiteral("folder"), QStringLiteral("/home/tester")},
                          {QStringLiteral("other"), QStringLiteral("/home/testers/x")}});
    // recordError hands the write to the pool, so the report exists only after waitForDone.
    pool.waitForDone();

    const QStringList pending = reporter.pendingReports();
    ASSERT_EQ(pending.size(), 1);
    // The report must be readable by its owner only, and the spool folder closed to other users.
    EXPECT_EQ(modeOf(pending[0]), 0600u);
    EXPECT_EQ(modeOf(reporter.pendingFolder()), 0700u);
    const QJsonObject report = readReport(pending[0]);
    EXPECT_FALSE(report.value(QStringLiteral("id")).toString().isEmpty());
    EXPECT_EQ(report.value(QStringLiteral("time")).toString(), QStringLiteral("2026-01-01T00:00:00.000Z"));
    EXPECT_EQ(report.value(QStringLiteral("version")).toString(), QStringLiteral("2.4.0"));
    EXPECT_FALSE(report.value(QStringLiteral("system")).toString().isEmpty());
    // Passing true as the default makes a missing "fatal" field fail, so the check proves the
    // field is present and false.
    EXPECT_FALSE(report.value(QStringLiteral("fatal")).toBool(true));
    EXPECT_EQ(
        report.value(QStringLiteral("error")).toObject().value(QStringLiteral("description")).toString(),
        QStringLiteral("cannot read ~/tax.pdf"));
    const QJsonObject info = report.value(QStringLiteral("userInfo")).toObject();
    EXPECT_EQ(info.value(QStringLiteral("context")).toString(), QStringLiteral("scan"));
    EXPECT_EQ(info.value(QStringLiteral("folder")).toString(), QStringLiteral("~"));
    EXPECT_EQ(info.value(QStringLiteral("other")).toString(), QStringLiteral("/home/testers/x"));
    const QJsonArray crumbs = report.value(QStringLiteral("breadcrumbs")).toArray();
    ASSERT_EQ(crumbs.size(), 1);
    EXPECT_TRUE(crumbs[0].toString().endsWith(QStringLiteral("scan started")));
}

// With a cap of 3 and five errors, "error 0" and "error 1" are dropped, and the rest come back in
// order as "error 2" to "error 4".
TEST(CrashReporter, TheSpoolKeepsOnlyTheNewestReports) {
    QTemporaryDir dir;
    hvtest::FakeClock clock;
    BackgroundPool pool(1);
    NetworkHttpClient http;
    CrashReporter::Options o = options(dir.path());
    o.maxPendingReports = 3;
    // (One pool thread: reports are written in the order they were made.)
    CrashReporter reporter(o, http, clock, pool);
    for (int i = 0; i < 5; ++i) {
        // Advancing the clock before each error gives every report a distinct, later time.
        clock.advance(std::chrono::seconds(1));
        reporter.recordError(QStringLiteral("error %1").arg(i), QStringLiteral("scan"));
    }
    pool.waitForDone();
    const QStringList pending = reporter.pendingReports();
    ASSERT_EQ(pending.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readReport(pending[i])
                      .value(QStringLiteral("error"))
                      .toObject()
                      .value(QStringLiteral("description")),
                  QStringLiteral("error %1").arg(i + 2));
}

// Runs once with 200 and once with 500: the same request is sent each time, but the report leaves
// the spool only after the 200.
TEST(CrashReporter, AnUploadDeletesTheReportOnlyAfterA2xx) {
    for (const int status : {200, 500}) {
        SCOPED_TRACE(status);
        QTemporaryDir dir;
        hvtest::FakeClock clock;
        BackgroundPool pool(1);
        LocalHttpsServer server(
            [&](const LocalHttpsServer::Request&) { return LocalHttpsServer::Reply{.status = status}; });
        NetworkHttpClient http(trustingTestServer());
        CrashReporter reporter(options(dir.path(), server.url(QStringLiteral("/reports"))), http, clock,
                               pool);

        reporter.recordError(QStringLiteral("export failed"), QStringLiteral("csv-export"));
        // Waits up to 20 seconds for exactly one request and for the reporter to finish with its
        // reply, so the spool check below sees the final state.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return server.log().size() == 1 && !reporter.isUploading(); }, 20'000));

        const LocalHttpsServer::Request& sent = server.log()[0];
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.target, "/reports");
        EXPECT_EQ(sent.header("x-api-key"), apiKey);
        EXPECT_EQ(sent.header("content-type"), "application/json");
        const QJsonObject report = QJsonDocument::fromJson(sent.body).object();
        EXPECT_EQ(report.value(QStringLiteral("userInfo")).toObject().value(QStringLiteral("context")),
                  QStringLiteral("csv-export"));
        // The key may travel only in the x-api-key header, never inside the JSON body.
        EXPECT_FALSE(sent.body.contains(apiKey));
        EXPECT_EQ(reporter.pendingReports().size(), status == 200 ? 0 : 1);
    }
}

// Four threads each add 40 breadcrumbs and record an error at i = 0, 10, 20 and 30, while the main
// thread adds 40 more. That makes 200 crumbs, trimmed to 64, and 4 × 4 = 16 reports.
TEST(CrashReporter, TakesErrorsAndBreadcrumbsFromAnyThread) {
    QTemporaryDir dir;
    hvtest::FakeClock clock;
    BackgroundPool pool(1);
    NetworkHttpClient http;
    CrashReporter reporter(options(dir.path()), http, clock, pool);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&reporter, t] {
            for (int i = 0; i < 40; ++i) {
                reporter.addBreadcrumb(QStringLiteral("thread %1 step %2").arg(t).arg(i));
                if (i % 10 == 0)
                    reporter.recordError(QStringLiteral("error %1/%2").arg(t).arg(i), QStringLiteral("scan"));
            }
        });
    }
    for (int i = 0; i < 40; ++i)
        reporter.addBreadcrumb(QStringLiteral("main step %1").arg(i));
    for (std::thread& thread : threads)
        thread.join();
    pool.waitForDone();
    // Delivers any queued events before the counts are read.
    QCoreApplication::processEvents();

    EXPECT_EQ(reporter.breadcrumbs().size(), 64);
    EXPECT_EQ(reporter.pendingReports().size(), 16);
}

using hvtest::writeFile;

// Whatever stands in the marker's place, the next start neither waits on it nor reads through it; a
// marker whose time no date can show still gets a time.
TEST(CrashReporter, ReadsOnlyARegularMarkerOfBoundedSize) {
    // A well-formed marker: header line, signal, Unix time, version, then a blank line before the
    // breadcrumb lines.
    const QByteArray marker = "hv-crash-marker 1\nsignal 11\ntime 1767225000\nversion 2.4.0\n\ncrumb\n";
    struct Case {
        const char* name;
        std::function<bool(const QString& markerPath, const QString& folder)> make;
        const char* time; ///< the report's time; nullptr: no report
    };
    // Only a plain regular file of bounded size yields a report. A FIFO, a symbolic link, a hard
    // link, or a marker padded by 70,000 bytes yields none. An out-of-range time still yields a
    // report, stamped with the clock's time.
    const Case cases[] = {
        {"a marker", [&](const QString& path, const QString&) { return writeFile(path, marker); },
         "2025-12-31T23:50:00.000Z"},
        {"a pipe",
         [](const QString& path, const QString&) {
             return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
         },
         nullptr},
        {"a link to a marker",
         [&](const QString& path, const QString& folder) {
             const QString elsewhere = folder + QStringLiteral("/elsewhere");
             // QFile::link makes a symbolic link at the marker path that points to the file
             // written elsewhere.
             return writeFile(elsewhere, marker) && QFile::link(elsewhere, path);
         },
         nullptr},
        {"a hard link to a marker",
         [&](const QString& path, const QString& folder) {
             const QString elsewhere = folder + QStringLiteral("/elsewhere");
             // The marker path becomes a second name for a regular file written elsewhere, so
             // opening it by name alone would read that file.
             return writeFile(elsewhere, marker) && ::link(QFile::encodeName(elsewhere).constData(),
                                                           QFile::encodeName(path).constData()) == 0;
         },
         nullptr},
        {"a marker too large",
         [&](const QString& path, const QString&) {
             return writeFile(path, marker + QByteArray(70'000, 'x'));
         },
         nullptr},
        {"a time out of range",
         [](const QString& path, const QString&) {
             return writeFile(path,
                              "hv-crash-marker 1\nsignal 11\ntime 99999999999999999\nversion 2.4.0\n\n");
         },
         "2026-01-01T00:00:00.000Z"}, // the clock's time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        hvtest::FakeClock clock;
        BackgroundPool pool(1);
        NetworkHttpClient http;
        CrashReporter reporter(options(dir.path()), http, clock, pool);
        // The marker is placed before the reporter has written anything, so the Reports folder is
        // created here first.
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Reports"))));
        ASSERT_TRUE(c.make(reporter.markerPath(), dir.path()));

        QElapsedTimer took;
        took.start();
        {
            // The waker is scoped around the call with a three-second limit. A call that waited on
            // the FIFO would therefore take longer than the 2000 ms allowed below.
            PipeWaker waker(reporter.markerPath(), std::chrono::seconds(3));
            reporter.collectCrashMarker();
        }
        EXPECT_LT(took.elapsed(), 2000);
        pool.waitForDone();
        const QStringList pending = reporter.pendingReports();
        // A null time means the case must leave no report at all.
        if (!c.time) {
            EXPECT_TRUE(pending.isEmpty());
            continue;
        }
        ASSERT_EQ(pending.size(), 1);
        EXPECT_EQ(readReport(pending[0]).value(QStringLiteral("time")).toString(),
                  QString::fromLatin1(c.time));
    }
}

namespace {

// The report that the next launch makes of a marker with this time line (nullptr: none).
QString reportTimeOf(const char* timeLine) {
    QTemporaryDir dir;
    hvtest::FakeClock clock;
    BackgroundPool pool(1);
    NetworkHttpClient http;
    CrashReporter reporter(options(dir.path()), http, clock, pool);
    EXPECT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Reports"))));
    QByteArray marker = "hv-crash-marker 1\nsignal 11\n";
    // A nullptr timeLine leaves the time line out entirely, which is a different case from an
    // empty value after "time ".
    if (timeLine) marker += QByteArray("time ") + timeLine + '\n';
    EXPECT_TRUE(writeFile(reporter.markerPath(), marker + "version 2.4.0\n\n"));
    reporter.collectCrashMarker();
    pool.waitForDone();
    const QStringList pending = reporter.pendingReports();
    if (pending.size() != 1) return QStringLiteral("%1 reports").arg(pending.size());
    return readReport(pending[0]).value(QStringLiteral("time")).toString();
}

} // namespace

// A time that no date shows, or no number at all, reads as the moment the marker is found.
TEST(CrashReporter, AMarkerTimeNoDateCanShowBecomesTheTimeItIsFound) {
    constexpr auto found = "2026-01-01T00:00:00.000Z"; // the clock's time
    const std::pair<const char*, const char*> cases[] = {
        {"1767225000", "2025-12-31T23:50:00.000Z"},
        {"0", "1970-01-01T00:00:00.000Z"},
        {"253402300799", "9999-12-31T23:59:59.000Z"},
        {"253402300800", found}, // the year 10000
        {"99999999999999999999", found},
        {"9223372036854775807", found},
        {"-1", found},
        {"-9223372036854775808", found},
        {"-99999999999999999999", found},
        {"1767225000x", found},
        {"soon", found},
        {"", found},
        {nullptr, found},
    };
    for (const auto& [timeLine, expected] : cases)
        EXPECT_EQ(reportTimeOf(timeLine).toStdString(), expected) << (timeLine ? timeLine : "no line");
}

namespace {

// A child process installs the handler and faults. Its wait status, or nothing when it was still alive
// after `limit` (it is killed then).
std::optional<int> crashInChild(const QString& markerPath, std::chrono::milliseconds limit) {
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        // Exit code 3 means the install failed and 4 means the child survived its own signal; both
        // show up as normal exits, not as death by SIGSEGV.
        if (!CrashHandler::install(markerPath, QStringLiteral("2.4.0"))) std::_Exit(3);
        std::raise(SIGSEGV);
        std::_Exit(4);
    }
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    // Polls every 10 ms instead of blocking, so a child stuck on the marker can be killed once the
    // limit passes; the second waitpid reaps it so no zombie remains.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (waited.elapsed() > limit.count()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

// False for nullopt (the child was killed after the time limit) and for the exit codes 3 and 4.
bool diedOfSigsegv(const std::optional<int>& status) {
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV;
}

} // namespace

// Whatever stands in the marker's place, a crash neither waits on it nor writes through it, and the next
// launch clears it so that later crashes are recorded; only a folder stays, named in the log.
TEST(CrashReporter, NothingInTheMarkersPlaceHoldsACrashOrKeepsLaterOnesUnrecorded) {
    // stays tells whether the thing at the marker path should still exist after
    // collectCrashMarker; only the folder case sets it.
    struct Case {
        const char* name;
        std::function<bool(const QString& markerPath, const QString& folder)> make;
        bool stays;
    };
    const Case cases[] = {
        {"a pipe",
         [](const QString& path, const QString&) {
             return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
         },
         false},
        {"a link to a file",
         [](const QString& path, const QString& folder) {
             return writeFile(folder + QStringLiteral("/mine"), "mine") &&
                    QFile::link(folder + QStringLiteral("/mine"), path);
         },
         false},
        {"a hard link to a file",
         [](const QString& path, const QString& folder) {
             return writeFile(folder + QStringLiteral("/mine"), "mine") &&
                    ::link(QFile::encodeName(folder + QStringLiteral("/mine")).constData(),
                           QFile::encodeName(path).constData()) == 0;
         },
         false},
        {"a link to nothing",
         [](const QString& path, const QString& folder) {
             return QFile::link(folder + QStringLiteral("/missing"), path);
         },
         false},
        {"a folder", [](const QString& path, const QString&) { return QDir().mkdir(path); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        hvtest::FakeClock clock;
        BackgroundPool pool(1);
        NetworkHttpClient http;
        CrashReporter reporter(options(dir.path()), http, clock, pool);
        const QString path = reporter.markerPath();
        const QByteArray name = QFile::encodeName(path);
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Reports"))));
        ASSERT_TRUE(c.make(path, dir.path()));

        // The child must die of SIGSEGV within five seconds rather than block on a FIFO or stall
        // on a link.
        const std::optional<int> crash = crashInChild(path, std::chrono::seconds(5));
        ASSERT_TRUE(crash) << "the dying process was held";
        EXPECT_TRUE(diedOfSigsegv(crash));
        // The dangling link's target must not be created, and a linked file must keep its content
        // "mine", so the handler wrote through neither kind of link.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing"))));
        if (QFile::exists(dir.filePath(QStringLiteral("mine")))) {
            QFile mine(dir.filePath(QStringLiteral("mine")));
            ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
            EXPECT_EQ(mine.readAll(), "mine");
        }

        std::vector<std::string> logged;
        // Log lines are captured only around collectCrashMarker, so only its own messages are
        // counted: exactly one in every case.
        setLogCapture([&](const std::string& line) { logged.push_back(line); });
        reporter.collectCrashMarker();
        setLogCapture({});
        pool.waitForDone();
        EXPECT_TRUE(reporter.pendingReports().isEmpty());
        struct stat st {};
        // lstat rather than stat, so a symbolic link is seen as itself and not as its target.
        const bool present = ::lstat(name.constData(), &st) == 0;
        EXPECT_EQ(present, c.stays);
        if (c.stays) {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_NE(logged[0].find("folder"), std::string::npos) << logged[0];
            continue;
        }
        EXPECT_EQ(logged.size(), 1u);

        // The next crash is recorded again.
        EXPECT_TRUE(diedOfSigsegv(crashInChild(path, std::chrono::seconds(5))));
        reporter.collectCrashMarker();
        pool.waitForDone();
        const QStringList pending = reporter.pendingReports();
        ASSERT_EQ(pending.size(), 1);
        EXPECT_EQ(readReport(pending[0])
                      .value(QStringLiteral("error"))
                      .toObject()
                      .value(QStringLiteral("description"))
                      .toString(),
                  QStringLiteral("fatal signal 11 (SIGSEGV)"));
    }
}

// A marker the handler may not write and the next launch may not read (mode 000, or another user's) kept
// every later crash unrecorded, silently: the next launch sets it aside with a log line, and the next crash
// is recorded. Run as a user without privileges, for whom permission bits apply.
TEST(CrashReporter, AMarkerThatCannotBeReadIsSetAsideAndLaterCrashesRecorded) {
    // The whole check runs in an unprivileged process because permission bits do not stop a
    // privileged user.
    for (const hv::test::UnreadableFile& way : hv::test::unreadableFiles()) {
        SCOPED_TRACE(way.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("crash-marker"));
        const QByteArray name = QFile::encodeName(path);
        ASSERT_TRUE(hv::test::makeUnreadable(name.toStdString(), "", way));
        // The lambda returns an empty string on success, or a message naming the first step that
        // failed, which the EXPECT_EQ below prints.
        const std::string failure = hv::test::runUnprivileged([&]() -> std::string {
            if (!diedOfSigsegv(crashInChild(path, std::chrono::seconds(5))))
                return "the first crash went wrong";
            std::vector<std::string> logged;
            setLogCapture([&](const std::string& line) { logged.push_back(line); });
            // takeMarker must return nothing for the unreadable marker, log one line, and leave
            // nothing at the path, so the next crash can create a fresh marker.
            const bool taken = CrashHandler::takeMarker(path).has_value();
            setLogCapture({});
            struct stat st {};
            if (taken || logged.size() != 1 || ::lstat(name.constData(), &st) == 0)
                return "the marker was not set aside with one log line";
            if (!diedOfSigsegv(crashInChild(path, std::chrono::seconds(5))))
                return "the second crash went wrong";
            const std::optional<CrashHandler::Marker> marker = CrashHandler::takeMarker(path);
            // After the set-aside, the next crash's marker must be readable and name SIGSEGV.
            if (!marker || marker->signal != SIGSEGV) return "the next crash was not recorded";
            return {};
        });
        EXPECT_EQ(failure, "");
    }
}

// The child process installs the handler and dies; the parent, as the next launch, finds the marker.
static void expectCrashReported(int signal, void (*crash)(), const QString& description) {
    // The threadsafe style re-runs the test binary for the statement, so the reporter, handler and
    // breadcrumb exist only in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The folder is shared by the child and this process, because the marker the child leaves is
    // what the parent reads as the next launch.
    const hvtest::DeathTestFolder shared;
    const QString& folder = shared.path();
    hvtest::FakeClock clock;
    BackgroundPool pool(1);
    NetworkHttpClient http;

    // The child exits 3 if the handler cannot be installed and 4 if crash returns; both fail
    // KilledBySignal.
    EXPECT_EXIT(
        {
            CrashReporter reporter(options(folder), http, clock, pool);
            if (!reporter.installCrashHandler()) std::_Exit(3);
            reporter.addBreadcrumb(QStringLiteral("about to fail in /home/tester/work"));
            crash();
            std::_Exit(4);
        },
        testing::KilledBySignal(signal), "");
    EXPECT_FALSE(CrashHandler::isInstalled()); // only the child installed it

    CrashReporter next(options(folder), http, clock, pool);
    // The marker must exist before collectCrashMarker and be gone after it, leaving exactly one
    // fatal report.
    ASSERT_TRUE(QFile::exists(next.markerPath()));
    next.collectCrashMarker();
    pool.waitForDone();
    EXPECT_FALSE(QFile::exists(next.markerPath()));
    const QStringList pending = next.pendingReports();
    ASSERT_EQ(pending.size(), 1);
    const QJsonObject report = readReport(pending[0]);
    EXPECT_TRUE(report.value(QStringLiteral("fatal")).toBool());
    EXPECT_EQ(report.value(QStringLiteral("version")).toString(), QStringLiteral("2.4.0"));
    EXPECT_EQ(
        report.value(QStringLiteral("error")).toObject().value(QStringLiteral("description")).toString(),
        description);
    const QJsonArray crumbs = report.value(QStringLiteral("breadcrumbs")).toArray();
    ASSERT_FALSE(crumbs.isEmpty());
    // The crumb added just before the crash must be the last one in the marker, with its home path
    // folded to "~".
    EXPECT_TRUE(crumbs.last().toString().endsWith(QStringLiteral("about to fail in ~/work")))
        << crumbs.last().toString().toStdString();
}

TEST(CrashReporterDeathTest, AFatalSignalLeavesAMarkerThatTheNextStartReports) {
    expectCrashReported(
        SIGSEGV, [] { std::raise(SIGSEGV); }, QStringLiteral("fatal signal 11 (SIGSEGV)"));
}

// [[noreturn]] fits the noexcept caller; an exception leaving a noexcept function calls
// std::terminate, which aborts the child with SIGABRT.
[[noreturn]] static void throwLost() {
    throw std::runtime_error("lost /home/tester/a");
}

TEST(CrashReporterDeathTest, AnUncaughtExceptionLeavesAMarkerThatTheNextStartReports) {
    // noexcept: GoogleTest would catch an exception that leaves the statement.
    expectCrashReported(
        SIGABRT, []() noexcept { throwLost(); },
        QStringLiteral("uncaught exception: std::runtime_error: lost ~/a"));
}
