/*
 * Checks the administrator rescan from start to end on a real disk. A tree is first scanned by the
 * real helper as an unprivileged user, so one owner-only folder stays unread. The model is then
 * asked to rescan the restricted parts, with the runner in dry-run mode so the helper runs with
 * the test's own rights. scanAsNobody forks a child that drops to uid 65534 and streams an archive
 * through a named pipe. allocatedBelow gives the byte total the grown tree must then match, and
 * the test skips unless run as root.
 */
#include "SystemFixtures.h"
#include "TestSupport.h"
#include "archive/TreeArchive.h"
#include "fakes/EventWait.h"
#include "fakes/ModelHarness.h"
#include "model/AdminRunner.h"
#include "platform/linux/PkexecLauncher.h"
#include "scan/DiskScanner.h"
#include "tree/FileTree.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using hv::FileTree;
using hv::Source;
namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;
// The helper built for the tests, found through the build's HV_TEST_HELPER_DIR.
const std::string helper = std::string(HV_TEST_HELPER_DIR) + "/HalvenmoorHelper";

/// The tree of `root` as an ordinary user sees it: the real helper runs in a forked child that has dropped
/// to uid 65534 and streams its archive back through a named pipe in `handOff` (made and given to that user
/// here). Fails the test (and returns null) when the child fails.
std::shared_ptr<FileTree> scanAsNobody(const fs::path& handOff, const std::string& root) {
    fs::create_directory(handOff);
    const fs::path paths = handOff / "paths.txt";
    const fs::path pipe = handOff / "result.pipe";
    std::ofstream(paths) << root;
    // A failure here returns null, which makes the caller's assertion on the result fail.
    if (::mkfifo(pipe.c_str(), 0600) != 0) return nullptr;
    // The folder, paths file and pipe all go to the unprivileged user so the dropped child can
    // read its input and open the pipe for writing.
    for (const fs::path& p : {handOff, paths, pipe})
        if (::chown(p.c_str(), nobody, nobody) != 0) return nullptr;
    ::chmod(handOff.c_str(), 0700);
    ::chmod(paths.c_str(), 0600);

    // Opening the read end non-blocking keeps open from waiting for a writer; blocking mode is
    // then restored so readAll waits for data instead of getting EAGAIN.
    hv::UniqueFd readEnd(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) & ~O_NONBLOCK);
    // The parent's own write end keeps the reader from seeing end of file before the helper has
    // opened the pipe.
    hv::UniqueFd writeEnd(::open(pipe.c_str(), O_WRONLY | O_CLOEXEC));
    std::string bytes;
    // Reading on a thread keeps the helper from blocking on a full pipe while the parent sits in
    // waitpid.
    std::thread reader([&] { bytes = hv::test::readAll(readEnd.get()); });
    const std::string uid = std::to_string(nobody);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec: the test process has threads.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        // Groups and gid are dropped before uid, because once setresuid gives up root the other
        // two calls are no longer allowed; any failure skips exec and ends in exit status 127.
        if (::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
            ::setresuid(nobody, nobody, nobody) == 0)
            ::execl(helper.c_str(), helper.c_str(), "scan", pipe.c_str(), uid.c_str(), paths.c_str(),
                    nullptr);
        ::_exit(127);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    // Only after the child is reaped is the last write end closed, so the reader reaches end of
    // file; joining first would wait forever.
    writeEnd.reset();
    reader.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "helper as nobody: status " << status;
    const auto entries =
        hv::TreeArchive::read(std::make_shared<const hv::TreeArchive::Bytes>(bytes.begin(), bytes.end()));
    // The paths file names one root, so the archive must hold exactly one entry.
    if (entries.size() != 1) {
        ADD_FAILURE() << entries.size() << " entries";
        return nullptr;
    }
    return hv::TreeArchive::buildTree(entries[0]);
}

// A global, because nftw takes a plain function pointer and the captureless lambda cannot reach a
// local.
uint64_t allocatedBytes = 0;

/// The allocated bytes of every file below `root` (folders count by their contents alone).
uint64_t allocatedBelow(const fs::path& root) {
    allocatedBytes = 0;
    ::nftw(
        root.c_str(),
        [](const char*, const struct stat* st, int, FTW*) {
            // st_blocks counts 512-byte units, so this sums space on disk rather than file
            // lengths.
            if (!S_ISDIR(st->st_mode)) allocatedBytes += uint64_t(st->st_blocks) * 512;
            return 0;
        },
        16, FTW_PHYS);
    return allocatedBytes;
}

TEST(AdminEndToEnd, QuickRescanThroughTheRealHelperAddsWhatTheUserCouldNotRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the first scan must run as another, ordinary user";
    hv::test::TempDir dir;
    const fs::path root = dir.path() / "tree";
    dir.write("tree/top", 123);
    dir.write("tree/a/one", 10'000);
    dir.write("tree/a/b/two", 70'000);
    dir.write("tree/locked/secret", 50'000);
    dir.write("tree/locked/inner/more", 3'000);
    dir.write("tree/locked/inner/deeper/most", 200'000);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_directory()) fs::permissions(entry.path(), fs::perms(0755), fs::perm_options::replace);
    hv::test::openUpForOthers(root);
    // The temporary folder must be searchable by others, or the child could reach neither the tree
    // nor the hand-off folder.
    fs::permissions(dir.path(), fs::perms(0755), fs::perm_options::replace);
    // Closing only locked to owner-only leaves exactly one restricted node for the unprivileged
    // scan.
    fs::permissions(root / "locked", fs::perms::owner_all, fs::perm_options::replace);

    const std::shared_ptr<FileTree> first = scanAsNobody(dir.path() / "handoff", root.string());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->restrictedNodes().size(), 1u);
    const uint64_t expected = allocatedBelow(root);
    // The first tree lacks locked and its contents, so its size falls short of the disk's
    // allocation.
    ASSERT_LT(first->size(first->root()), expected);

    hvtest::ModelHarness h;
    // The dry-run variable makes the runner take the helper from appDirectory unelevated, so
    // neither path that does not exist is used.
    h.environment->set(hv::AdminRunner::dryRunVariable, "");
    hv::AdminRunner::Setup setup;
    setup.launcher = std::make_shared<hv::PkexecLauncher>("/nonexistent/pkexec");
    setup.environment = h.environment;
    setup.installedHelper = "/nonexistent/HalvenmoorHelper";
    setup.appDirectory = HV_TEST_HELPER_DIR;
    h.adminRunner = std::make_shared<hv::AdminRunner>(std::move(setup));
    auto model = h.make();
    model->addFolder(root.string());
    const std::shared_ptr<Source> source = model->source(root.string());
    ASSERT_TRUE(source);
    hv::TreeArrival arrival;
    arrival.tree = first;
    arrival.scanDate = h.clock->wallNow();
    arrival.restrictedCount = 1;
    arrival.restrictedPaths = {(root / "locked").string()};
    // The first tree is shown as a normal scan result with locked as its one restricted path, so
    // the rescan has something to fill in.
    model->showTree(source, std::move(arrival));

    // The rescan runs in the background; events are pumped until the source reports no admin
    // activity.
    model->rescanRestrictedAsAdmin(source->id());
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return !source->adminActivity(); }));
    EXPECT_EQ(source->adminError(), std::nullopt);
    // The very same tree object is kept and grown in place, which is why first itself now has the
    // full size.
    EXPECT_EQ(source->state().tree(), first);
    EXPECT_EQ(source->restrictedCount(), 0);
    EXPECT_TRUE(source->restrictedPaths().empty());
    EXPECT_EQ(first->size(first->root()), expected);
    // Eleven nodes below the root: top, a, one, b, two, locked, secret, inner, more, deeper and
    // most.
    EXPECT_EQ(first->descendantCount(first->root()), 11u);
    hv::test::expectConsistent(*first);
    // The run must remove its hand-off folder from the runtime folder once it ends.
    EXPECT_TRUE(fs::is_empty(h.adminRuntime()));

    model.reset();
    hvtest::waitForSharedPools();
}

} // namespace
