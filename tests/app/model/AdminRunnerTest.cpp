/*
 * Tests the runner that launches the helper through an elevation tool and reads back the scan
 * archive the helper streams through a pipe. A Rig gives each test a private runtime folder set in
 * a fake environment, plus shell scripts run as the elevation tool. Each script records its
 * arguments and the paths file, prints a chosen error and exits with a chosen status. failureOf
 * turns a run into the Failure it threw. The tests cover argument and paths-file building, how
 * exit statuses map to failure kinds, refusals made before launching, the installation check, dry
 * runs with the real helper, stopping, stray pipe writers, trailing bytes, and sweeping and
 * placing hand-off folders.
 */
#include "model/AdminRunner.h"
#include "TestSupport.h"
#include "archive/TreeArchive.h"
#include "base/UniqueFd.h"
#include "fakes/FakeEnvironment.h"
#include "platform/StopSignal.h"
#include "platform/linux/PkexecLauncher.h"
#include "scan/DiskScanner.h"
#include "tree/FileTree.h"

#include <QRegularExpression>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using hv::AdminRunner;
using hv::StopSignal;
using Failure = hv::AdminRunner::Failure;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Gives an empty string when the file cannot be opened, which recordedArguments and the
    // holder's cleanup below depend on.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Writes an executable file, closed on exec so that no concurrently started child holds it open.
void writeScript(const fs::path& path, const std::string& text) {
    // O_EXCL makes a second write to the same path fail the test instead of replacing a script.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
}

/// A runner's surroundings in a temporary folder: a private runtime folder named by the environment, and
/// pkexec stand-ins that record what they were given.
struct Rig {
    hv::test::TempDir dir;
    std::shared_ptr<hvtest::FakeEnvironment> environment = std::make_shared<hvtest::FakeEnvironment>();
    // Declared after dir so that dir.path() is already valid when this initialiser runs.
    fs::path runtime = dir.path() / "run";

    Rig() {
        fs::create_directory(runtime);
        // Owner-only matters: a runtime folder others can write to is passed over for the fallback
        // folder, as the last test shows.
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        environment->set("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    }

    /// A pkexec that keeps its arguments (NUL-separated) in "args" and the paths file in "paths", writes
    /// `error` to standard error, runs `more` and exits with `status`.
    [[nodiscard]] std::string pkexec(int status, const std::string& error = "",
                                     const std::string& more = "") {
        // A fresh name per call, since writeScript refuses to overwrite an existing script.
        const fs::path script = dir.path() / ("pkexec-" + std::to_string(++m_scripts));
        // The script copies its sixth argument, the paths file, because the runner removes the
        // hand-off folder after the run. `error` sits inside single quotes, so it must contain
        // none.
        writeScript(script, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + (dir.path() / "args").string() +
                                "'\ncp \"$6\" '" + (dir.path() / "paths").string() +
                                "' 2>/dev/null\nprintf '%s' '" + error + "' >&2\n" + more + "\nexit " +
                                std::to_string(status) + "\n");
        return script.string();
    }

    /// A runner that elevates `installed` through `pkexec` (a dry run when the environment says so).
    [[nodiscard]] AdminRunner runner(const std::string& pkexec,
                                     const std::string& installed = "/usr/bin/true",
                                     const std::string& appDirectory = "") const {
        AdminRunner::Setup setup;
        setup.launcher = std::make_shared<hv::PkexecLauncher>(pkexec);
        setup.environment = environment;
        setup.installedHelper = installed;
        setup.appDirectory = appDirectory;
        // The fallback folder the last test expects when no usable runtime folder exists.
        setup.fallbackFolder = (dir.path() / "data" / "Admin").string();
        return AdminRunner(std::move(setup));
    }

    /// A runner of the real helper with the user's rights.
    [[nodiscard]] AdminRunner dryRunner() const {
        // The environment is shared, so this also makes every later runner of the same rig a dry
        // run.
        environment->set(AdminRunner::dryRunVariable, "");
        return runner("/nonexistent/pkexec", "/nonexistent/HalvenmoorHelper", HV_TEST_HELPER_DIR);
    }

    [[nodiscard]] std::vector<std::string> recordedArguments() const {
        const std::string all = readFile(dir.path() / "args");
        std::vector<std::string> words;
        // printf ends every word with a NUL, so each find stops at a terminator; a missing or
        // empty file gives no words.
        for (size_t start = 0; start < all.size();) {
            const size_t end = all.find('\0', start);
            words.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return words;
    }
    // The args file appears only when a script actually ran.
    [[nodiscard]] bool pkexecRan() const { return fs::exists(dir.path() / "args"); }
    [[nodiscard]] size_t handOffFolders() const {
        // Counts every entry in the runtime folder; tests expect zero after a run, meaning each
        // run removed its hand-off folder.
        return size_t(std::distance(fs::directory_iterator(runtime), fs::directory_iterator()));
    }

private:
    int m_scripts = 0;
};

/// Runs and returns the failure it threw; fails the test when it threw none or another error.
std::optional<Failure> failureOf(const AdminRunner& runner, const std::vector<std::string>& paths,
                                 const std::map<std::string, uint64_t>& fixed = {}) {
    // Any exception other than Failure, or no exception at all, fails the test and yields nullopt.
    const StopSignal stop;
    try {
        (void)runner.run(paths, fixed, stop);
    } catch (const Failure& failure) {
        return failure;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "threw " << e.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "succeeded";
    return std::nullopt;
}

TEST(AdminRunner, HelperArgumentsKeepEveryPathWhole) {
    using namespace std::string_literals;
    struct Row {
        const char* name;
        std::map<std::string, uint64_t> fixed;
        std::vector<std::string> options;
    };
    // The --fixed pairs come out sorted by byte value, so "/mnt/Z" precedes "/mnt/a". Quotes,
    // backslashes and spaces pass through unescaped because each pair is its own argument. An
    // empty path and one with a NUL are dropped, while the rest stay.
    const Row rows[] = {
        {"no fixed sizes", {}, {}},
        {"ascending byte order",
         {{"/mnt/b", 2}, {"/mnt/a", 1}, {"/mnt/Z", 3}},
         {"--fixed", "/mnt/Z=3", "--fixed", "/mnt/a=1", "--fixed", "/mnt/b=2"}},
        {"quotes, backslash and spaces",
         {{"/mnt/it's \"q\" \\ x", 5}},
         {"--fixed", "/mnt/it's \"q\" \\ x=5"}},
        {"an equals sign in the path", {{"/mnt/a=b", 7}}, {"--fixed", "/mnt/a=b=7"}},
        {"unusable paths left out", {{"", 1}, {"/m\0x"s, 2}, {"/ok", 3}}, {"--fixed", "/ok=3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every call starts with the same four words: the command, the pipe, the uid and the paths
        // file.
        std::vector<std::string> expected{"scan", "/run/h/result.pipe", "1000", "/run/h/paths.txt"};
        expected.insert(expected.end(), row.options.begin(), row.options.end());
        EXPECT_EQ(AdminRunner::helperArguments("/run/h/result.pipe", 1000, "/run/h/paths.txt", row.fixed),
                  expected);
    }
}

TEST(AdminRunner, PathsFileHoldsOnePathPerLineOrRefusesThePaths) {
    using namespace std::string_literals;
    // Paths are joined by line feeds with none after the last; no paths give an empty text.
    EXPECT_EQ(AdminRunner::pathsFileText({"/a", "/b"}), "/a\n/b");
    EXPECT_EQ(AdminRunner::pathsFileText({"/it's \"x\"", "/back\\slash and space "}),
              "/it's \"x\"\n/back\\slash and space ");
    EXPECT_EQ(AdminRunner::pathsFileText({}), "");
    struct Row {
        std::string path;
        const char* says;
    };
    // A line feed is refused because it would split one path into two; a NUL is reported under the
    // same UTF-8 message as the invalid byte 0xff.
    const Row refused[] = {{"/a\n/etc", "line break"}, {"/bad\xff", "UTF-8"}, {"/nul\0x"s, "UTF-8"}};
    for (const Row& row : refused) {
        SCOPED_TRACE(row.says);
        try {
            (void)AdminRunner::pathsFileText({"/fine", row.path});
            ADD_FAILURE() << "accepted";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), Failure::Kind::failed);
            EXPECT_TRUE(failure.description().contains(QString::fromUtf8(row.says))) << failure.what();
        }
    }
}

TEST(AdminRunner, TheElevationToolGetsAnArgumentListAndTheExactPathsFile) {
    Rig rig;
    // Exit 126 ends the run as cancelled before any archive is read, but the script has already
    // recorded what it was given.
    const AdminRunner runner = rig.runner(rig.pkexec(126));
    const auto failure = failureOf(runner, {"/a b/it's", "/c\\d\"e"}, {{"/mnt/a=b", 7}});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Failure::Kind::cancelled);

    const std::vector<std::string> args = rig.recordedArguments();
    // Eight words: the agent option, the helper, then the four helper arguments and one --fixed
    // pair.
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(args[0], "--disable-internal-agent");
    EXPECT_EQ(args[1], "/usr/bin/true");
    EXPECT_EQ(args[2], "scan");
    // The hand-off folder is the runtime folder plus a fixed prefix and an uppercase UUID, and
    // holds both the pipe and the paths file.
    const QRegularExpression handOff(
        QStringLiteral("^%1/HalvenmoorAdmin-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}/")
            .arg(QRegularExpression::escape(QString::fromStdString(rig.runtime.string()))));
    EXPECT_TRUE(handOff.match(QString::fromStdString(args[3])).hasMatch()) << args[3];
    EXPECT_TRUE(args[3].ends_with("/result.pipe"));
    EXPECT_EQ(args[4], std::to_string(::getuid()));
    EXPECT_EQ(fs::path(args[5]).parent_path(), fs::path(args[3]).parent_path());
    EXPECT_EQ(args[6], "--fixed");
    EXPECT_EQ(args[7], "/mnt/a=b=7");
    EXPECT_EQ(readFile(rig.dir.path() / "paths"), "/a b/it's\n/c\\d\"e");

    // Two paths make five bytes: no line feed after the last.
    (void)failureOf(runner, {"/a", "/b"});
    EXPECT_EQ(readFile(rig.dir.path() / "paths"), "/a\n/b");
    EXPECT_EQ(rig.handOffFolders(), 0u);
}

TEST(AdminRunner, OutcomesComeFromExitStatusesNotFromTexts) {
    struct Row {
        const char* name;
        int status;
        std::string error;
        std::string more;
        Failure::Kind kind;
        QString description;
    };
    const Row rows[] = {
        {"prompt dismissed", 126, "", "", Failure::Kind::cancelled,
         QStringLiteral("Administrator access was not granted.")},
        {"not authorised", 127, "Error executing command as another user: Not authorized\n", "",
         Failure::Kind::failed, QStringLiteral("Error executing command as another user: Not authorized")},
        {"failure without a text", 1, "", "", Failure::Kind::failed, QString()},
        {"a failure that mentions cancelling", 1, "HalvenmoorHelper: no access to /srv/cancelled\n", "",
         Failure::Kind::failed, QStringLiteral("HalvenmoorHelper: no access to /srv/cancelled")},
        {"usage", 64, "HalvenmoorHelper: bad --fixed value\n", "", Failure::Kind::failed,
         QStringLiteral("HalvenmoorHelper: bad --fixed value")},
        {"crash", 0, "", "kill -SEGV $$", Failure::Kind::failed,
         QStringLiteral("The Halvenmoor helper stopped unexpectedly.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh rig per row keeps recorded files and hand-off folders of rows apart.
        Rig rig;
        const auto failure = failureOf(rig.runner(rig.pkexec(row.status, row.error, row.more)), {"/a"});
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), row.kind);
        EXPECT_EQ(failure->description(), row.description);
        EXPECT_EQ(rig.handOffFolders(), 0u);
    }
}

TEST(AdminRunner, AHelperThatSucceedsWithoutAnArchiveIsAnArchiveError) {
    Rig rig;
    const StopSignal stop;
    // Exit status 0 alone is not success: both run and runTree need an archive in the pipe.
    EXPECT_THROW((void)rig.runner(rig.pkexec(0)).run({"/a"}, {}, stop), hv::TreeArchive::ArchiveError);
    EXPECT_THROW((void)rig.runner(rig.pkexec(0)).runTree("/a", {}, stop), hv::TreeArchive::ArchiveError);
    EXPECT_EQ(rig.handOffFolders(), 0u);
}

TEST(AdminRunner, AMissingElevationToolCannotStart) {
    Rig rig;
    const auto failure = failureOf(rig.runner("/nonexistent/pkexec"), {"/a"});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Failure::Kind::failed);
    EXPECT_EQ(failure->description(),
              QString::fromUtf8("Can't start “\u2068/nonexistent/pkexec\u2069”: No such file or directory"));
    EXPECT_EQ(rig.handOffFolders(), 0u);
}

TEST(AdminRunner, RefusalsComeBeforeAnythingIsCreatedOrRun) {
    Rig rig;
    const fs::path open = rig.dir.path() / "open";
    fs::create_directory(open);
    // A folder anyone may write to lets anyone replace the helper inside it.
    fs::permissions(open, fs::perms::all, fs::perm_options::replace);
    writeScript(open / "HalvenmoorHelper", "#!/bin/sh\n");
    const std::string pkexec = rig.pkexec(0);
    struct Row {
        const char* name;
        AdminRunner runner;
        std::vector<std::string> paths;
        Failure::Kind kind;
        const char* says;
    };
    // Each row must fail before the script runs, so no args file appears and no hand-off folder is
    // left. The first row shows that an app-directory helper is never used for a real elevation.
    const Row rows[] = {
        {"no installed helper",
         rig.runner(pkexec, "/nonexistent/HalvenmoorHelper", HV_TEST_HELPER_DIR),
         {"/a"},
         Failure::Kind::helperMissing,
         "missing"},
        {"a line feed in a path",
         rig.runner(pkexec),
         {"/a", "/b\n/etc"},
         Failure::Kind::failed,
         "line break"},
        {"a helper others may replace",
         rig.runner(pkexec, (open / "HalvenmoorHelper").string()),
         {"/a"},
         Failure::Kind::failed,
         "not installed safely"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto failure = failureOf(row.runner, row.paths);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), row.kind);
        EXPECT_TRUE(failure->description().contains(QString::fromUtf8(row.says))) << failure->what();
        EXPECT_FALSE(rig.pkexecRan());
        EXPECT_EQ(rig.handOffFolders(), 0u);
    }
    // The app's own helper is never elevated; a dry run without any helper is missing one too.
    rig.environment->set(AdminRunner::dryRunVariable, "");
    // With no appDirectory, a dry run has no helper to use either.
    const auto dry = failureOf(rig.runner(pkexec, "/nonexistent/HalvenmoorHelper"), {"/a"});
    ASSERT_TRUE(dry);
    EXPECT_EQ(dry->kind(), Failure::Kind::helperMissing);
    EXPECT_EQ(dry->description(), QStringLiteral("The Halvenmoor helper is missing from the installation."));
}

TEST(AdminRunner, OnlyARootOwnedHelperOthersCannotReplaceIsSafe) {
    Rig rig;
    const fs::path open = rig.dir.path() / "open";
    const fs::path closed = rig.dir.path() / "closed";
    fs::create_directories(open);
    fs::create_directories(closed);
    fs::permissions(open, fs::perms::all, fs::perm_options::replace);
    writeScript(open / "helper", "");
    writeScript(closed / "helper", "");
    // Group write on the file itself is enough to make it unsafe.
    fs::permissions(closed / "helper", fs::perms::group_write, fs::perm_options::add);
    fs::create_symlink("/usr/bin/true", closed / "link");

    // The check returns nullopt for a safe helper, or else the first path found unsafe.
    EXPECT_EQ(AdminRunner::unsafeInstallation("/usr/bin/true"), std::nullopt);
    // Below the test's temporary folder everything is unsafe somewhere; the first level found is named.
    const bool root = ::getuid() == 0;
    // As root the file is root-owned and passes, so its world-writable folder is named next;
    // otherwise the file's own owner already fails it.
    EXPECT_EQ(AdminRunner::unsafeInstallation((open / "helper").string()),
              root ? open.string() : (open / "helper").string());
    EXPECT_EQ(AdminRunner::unsafeInstallation((closed / "helper").string()), (closed / "helper").string());
    // A symbolic link and a missing file are both unsafe, whatever they would lead to.
    EXPECT_NE(AdminRunner::unsafeInstallation((closed / "link").string()), std::nullopt);
    EXPECT_NE(AdminRunner::unsafeInstallation("/nonexistent/helper"), std::nullopt);
}

TEST(AdminRunner, DryRunScansWithTheRealHelper) {
    Rig rig;
    const fs::path a = rig.dir.write("tree/a/one", 10000).parent_path();
    const fs::path b = rig.dir.write("tree/b/two", 5000).parent_path();
    rig.dir.write("tree/b/three", 1);
    const AdminRunner runner = rig.dryRunner();
    const StopSignal stop;

    // A path the helper cannot scan only lowers the count; "=" in a fixed path does not fail the run.
    const auto entries = runner.run({a.string(), "/nonexistent/x", b.string()}, {{"/mnt/x=y", 5}}, stop);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].pathBytes, a.string());
    // Two nodes for a: the folder and one. Three for b: the folder, two and three.
    EXPECT_EQ(entries[0].nodeCount, 2u);
    EXPECT_EQ(entries[1].pathBytes, b.string());
    EXPECT_EQ(entries[1].nodeCount, 3u);
    EXPECT_TRUE(runner.run({"/nonexistent/x"}, {}, stop).empty());

    const std::unique_ptr<hv::FileTree> tree = runner.runTree(b.string(), {}, stop);
    ASSERT_TRUE(tree);
    // runTree on a single path gives the same size as building the tree from run's entry for it.
    EXPECT_EQ(tree->size(tree->root()), hv::TreeArchive::buildTree(entries[1])->size(tree->root()));
    EXPECT_EQ(tree->descendantCount(tree->root()), 2u);
    EXPECT_EQ(runner.runTree("/nonexistent/x", {}, stop), nullptr);
    EXPECT_EQ(rig.handOffFolders(), 0u);
}

TEST(AdminRunner, StoppingEndsAHungHelperAndRemovesTheHandOff) {
    Rig rig;
    const fs::path marker = rig.dir.path() / "started";
    ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0);
    // Opening the read end first, non-blocking, keeps this open from waiting and lets the script's
    // echo open the FIFO without blocking.
    const int started = ::open(marker.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(started, 0);
    // A stand-in for a helper that never ends (behind its prompt, or stuck on a hung share).
    const AdminRunner runner =
        rig.runner(rig.pkexec(0, "", "echo started > '" + marker.string() + "'\nexec tail -f /dev/null"));
    StopSignal stop;
    std::exception_ptr thrown;
    std::thread run([&] {
        try {
            (void)runner.run({"/a"}, {}, stop);
        } catch (...) {
            thrown = std::current_exception();
        }
    });
    pollfd fd{started, POLLIN, 0};
    // Waiting up to 20 s for the marker makes sure the stop reaches a running helper rather than
    // one not yet launched.
    EXPECT_EQ(::poll(&fd, 1, 20'000), 1);
    stop.stop();
    run.join();
    ::close(started);
    ASSERT_TRUE(thrown);
    EXPECT_THROW(std::rethrow_exception(thrown), AdminRunner::Stopped);
    EXPECT_EQ(rig.handOffFolders(), 0u);
}

// Another process that holds the result pipe open (one the helper left behind, or any of the user's) is not
// the helper: the stream ends with the helper, and a stop ends the run at once either way.
TEST(AdminRunner, APipeHeldOpenByAnotherProcessIsNotWaitedFor) {
    // Each row checks a different run ending while another process still holds the pipe's write
    // end.
    enum class Expect { entry, archiveError, stopped };
    struct Row {
        const char* what;
        bool writesArchive; // the helper writes a one-entry archive before it ends
        bool hangs;         // the helper never ends; the run is stopped
        Expect expect;
    };
    const Row rows[] = {
        {"the helper writes its archive and ends", true, false, Expect::entry},
        {"the helper ends without writing", false, false, Expect::archiveError},
        {"stopped while the helper runs", false, true, Expect::stopped},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig;
        const fs::path scanned = rig.dir.write("tree/file", 4096).parent_path();
        const fs::path archive = rig.dir.path() / "archive";
        if (row.writesArchive) {
            // The archive is built in-process and written to a file the script later copies into
            // the pipe.
            const auto tree = hv::DiskScanner(scanned.string(), hv::ScanOptions({.workerCount = 1})).run();
            hv::TreeArchive::write({{scanned.string(), tree.get()}}, archive);
        }
        const fs::path pid = rig.dir.path() / "holder.pid", holding = rig.dir.path() / "holding";
        const fs::path marker = rig.dir.path() / "started";
        ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0);
        const hv::UniqueFd started(::open(marker.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        // The holder opens the pipe ($4) for writing and keeps it far longer than any run may take.
        std::string script = "( exec 3>\"$4\"; : > '" + holding.string() +
                             "'; exec sleep 60 ) 2>/dev/null &\n" + "echo $! > '" + pid.string() + "'\n" +
                             "until [ -e '" + holding.string() + "' ]; do sleep 0.01; done\n";
        if (row.writesArchive) script += "cat '" + archive.string() + "' > \"$4\"\n";
        if (row.hangs) script += "echo started > '" + marker.string() + "'\nexec tail -f /dev/null\n";
        const AdminRunner runner = rig.runner(rig.pkexec(0, "", script));
        // Kills the holder when the row ends, even after a failed assertion; an empty pid file
        // kills nothing.
        struct Holder {
            fs::path pidFile;
            ~Holder() {
                const std::string text = readFile(pidFile);
                if (!text.empty()) ::kill(std::stoi(text), SIGKILL);
            }
        } holder{pid};

        StopSignal stop;
        std::exception_ptr thrown;
        std::vector<hv::TreeArchive::Entry> entries;
        const auto begin = std::chrono::steady_clock::now();
        std::thread run([&] {
            try {
                entries = runner.run({scanned.string()}, {}, stop);
            } catch (...) {
                thrown = std::current_exception();
            }
        });
        if (row.hangs) {
            pollfd fd{started.get(), POLLIN, 0};
            EXPECT_EQ(::poll(&fd, 1, 20'000), 1);
            stop.stop();
        }
        run.join();
        // The holder keeps the pipe for 60 s; a run that waited for it takes at least that long.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
        EXPECT_TRUE(fs::exists(holding)) << "the holder never held the pipe";
        switch (row.expect) {
        case Expect::entry:
            EXPECT_FALSE(thrown);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].pathBytes, scanned.string());
            // The folder and its one file.
            EXPECT_EQ(entries[0].nodeCount, 2u);
            break;
        case Expect::archiveError:
            ASSERT_TRUE(thrown);
            EXPECT_THROW(std::rethrow_exception(thrown), hv::TreeArchive::ArchiveError);
            break;
        case Expect::stopped:
            ASSERT_TRUE(thrown);
            EXPECT_THROW(std::rethrow_exception(thrown), AdminRunner::Stopped);
            break;
        }
        EXPECT_EQ(rig.handOffFolders(), 0u);
    }
}

// The pipe carries one archive: bytes after it did not come from the helper's writer, and are refused.
TEST(AdminRunner, BytesAfterTheArchiveInThePipeAreRefused) {
    Rig rig;
    const fs::path scanned = rig.dir.write("tree/file", 4096).parent_path();
    const fs::path archive = rig.dir.path() / "archive";
    const auto tree = hv::DiskScanner(scanned.string(), hv::ScanOptions({.workerCount = 1})).run();
    hv::TreeArchive::write({{scanned.string(), tree.get()}}, archive);
    const StopSignal stop;
    // Copied per round; the second command writes 102400 bytes of "x" after the archive.
    for (const std::string after : {"", "head -c 102400 /dev/zero | tr '\\0' 'x'"}) {
        SCOPED_TRACE(after.empty() ? "the archive alone" : "100 KB after the archive");
        const std::string script =
            "{ cat '" + archive.string() + "'; " + (after.empty() ? ":" : after) + "; } > \"$4\"\n";
        const AdminRunner runner = rig.runner(rig.pkexec(0, "", script));
        if (after.empty()) {
            EXPECT_EQ(runner.run({scanned.string()}, {}, stop).size(), 1u);
            // With nothing after the archive, runTree's root is the scanned folder itself.
            EXPECT_EQ(runner.runTree(scanned.string(), {}, stop)->rootPathBytes(), scanned.string());
            continue;
        }
        for (const bool whole : {true, false}) {
            try {
                if (whole)
                    (void)runner.run({scanned.string()}, {}, stop);
                else
                    (void)runner.runTree(scanned.string(), {}, stop);
                ADD_FAILURE() << (whole ? "run" : "runTree") << " accepted it";
            } catch (const hv::TreeArchive::ArchiveError& e) {
                // Trailing bytes make the whole result malformed for both calls, not just ignored.
                EXPECT_EQ(e.kind(), hv::TreeArchive::ArchiveError::Kind::malformed) << e.what();
            }
        }
        EXPECT_EQ(rig.handOffFolders(), 0u);
    }
}

TEST(AdminRunner, SweepRemovesOnlyIdleHandOffFoldersOfOurs) {
    Rig rig;
    fs::create_directories(rig.runtime / "HalvenmoorAdmin-IDLE" / "inside");
    fs::create_directories(rig.runtime / "HalvenmoorAdmin-BUSY");
    fs::create_directories(rig.runtime / "Other");
    writeScript(rig.runtime / "HalvenmoorAdmin-FILE", "");
    // An exclusive flock on a folder marks it as held by a live run, so the sweep must keep it.
    const int busy =
        ::open((rig.runtime / "HalvenmoorAdmin-BUSY").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    // Only IDLE goes, contents and all: BUSY is locked, FILE is not a folder and Other lacks the
    // prefix.
    EXPECT_EQ(rig.runner("/nonexistent/pkexec").sweepLeftovers(), 1);
    ::close(busy);
    EXPECT_FALSE(fs::exists(rig.runtime / "HalvenmoorAdmin-IDLE"));
    EXPECT_TRUE(fs::exists(rig.runtime / "HalvenmoorAdmin-BUSY"));
    EXPECT_TRUE(fs::exists(rig.runtime / "HalvenmoorAdmin-FILE"));
    EXPECT_TRUE(fs::exists(rig.runtime / "Other"));
}

TEST(AdminRunner, WithoutAPrivateRuntimeFolderTheHandOffGoesToThePrivateDataFolder) {
    Rig rig;
    const fs::path shared = rig.dir.path() / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
    const std::string fallback = (rig.dir.path() / "data" / "Admin").string();
    // Unset, relative and world-writable runtime folders each lead to the fallback.
    for (const std::optional<QByteArray>& runtime :
         {std::optional<QByteArray>(), std::optional<QByteArray>("relative/run"),
          std::optional<QByteArray>(QByteArray::fromStdString(shared.string()))}) {
        SCOPED_TRACE(runtime ? runtime->toStdString() : "unset");
        if (runtime)
            rig.environment->set("XDG_RUNTIME_DIR", *runtime);
        else
            rig.environment->unset("XDG_RUNTIME_DIR");
        EXPECT_EQ(rig.runner("/nonexistent/pkexec").handOffParent(), fallback);
        struct stat st {};
        ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
        // The fallback is created if needed and left owner-only, 0700, since the hand-off lives
        // inside it.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

} // namespace
