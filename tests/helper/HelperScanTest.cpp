// The helper's whole run, as a child process: what reaches the pipe, the success line, and how the run ends
// when the reader or the app goes away.

#include "HelperScan.h"
#include "HelperProcess.h"
#include "ScanResults.h"
#include "archive/TreeArchive.h"
#include "scan/DiskScanner.h"
#include "tree/FileTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <span>
#include <sys/wait.h>
#include <unistd.h>

namespace hv::test {
namespace {

namespace fs = std::filesystem;

/// A folder of `files` files with longish names, split into a few subfolders, so the archive is many KiB.
void makeFolder(const fs::path& dir, int files) {
    fs::create_directories(dir);
    for (int i = 0; i < files; ++i) {
        const fs::path sub = dir / ("sub-" + std::to_string(i % 7));
        fs::create_directories(sub);
        std::ofstream(sub / ("a-file-with-a-fairly-long-name-" + std::to_string(i)))
            << std::string(size_t(i % 5000), 'x');
    }
}

std::vector<TreeArchive::Entry> readArchive(const std::string& bytes) {
    return TreeArchive::read(std::make_shared<const TreeArchive::Bytes>(bytes.begin(), bytes.end()));
}

TEST(HelperScan, ScansEachUsableLineAndSkipsFailures) {
    HandOff handOff;
    handOff.makeFifo();
    const fs::path a = handOff.dir() / "a", b = handOff.dir() / "b";
    makeFolder(a, 3);
    makeFolder(b, 2);
    // Empty and relative lines are not paths; a missing folder is one that cannot be scanned.
    handOff.writePaths("\n\n" + a.string() + "\nrelative\n" + (handOff.dir() / "missing").string() + "\n" +
                       b.string());
    const UniqueFd reader = handOff.openReader();

    const HelperRun run = runHelper(handOff.args(), {}, reader.get());

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "scanned 2 of 3 paths\n");
    const auto entries = readArchive(run.archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].pathBytes, a.string());
    EXPECT_EQ(entries[1].pathBytes, b.string());
}

TEST(HelperScan, NothingScannableStillWritesAnEmptyArchive) {
    HandOff handOff;
    handOff.makeFifo();
    handOff.writePaths((handOff.dir() / "missing").string() + "\n" + (handOff.dir() / "gone").string() +
                       "\n");
    const UniqueFd reader = handOff.openReader();

    const HelperRun run = runHelper(handOff.args(), {}, reader.get());

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "scanned 0 of 2 paths\n");
    EXPECT_EQ(run.archive, std::string("HVT2\0\0\0\0", 8));
}

TEST(HelperScan, ArchiveEqualsDirectScan) {
    HandOff handOff;
    handOff.makeFifo();
    const fs::path data = handOff.dir() / "data";
    makeFolder(data, 3000); // far more than a pipe holds, so the helper blocks on the reader meanwhile
    fs::create_symlink("sub-1", data / "link");
    fs::create_hard_link(data / "sub-0" / "a-file-with-a-fairly-long-name-0", data / "hard");
    handOff.writePaths(data.string());
    const UniqueFd reader = handOff.openReader();

    const HelperRun run = runHelper(handOff.args({"--fixed", "/nowhere=5"}), {}, reader.get());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto entries = readArchive(run.archive);
    ASSERT_EQ(entries.size(), 1u);
    const auto fromHelper = TreeArchive::buildTree(entries[0]);

    DiskScanner scanner(data.string(), ScanOptions());
    const auto direct = scanner.run();
    EXPECT_EQ(fromHelper->size(fromHelper->root()), direct->size(direct->root()));
    EXPECT_EQ(fromHelper->descendantCount(fromHelper->root()), direct->descendantCount(direct->root()));
    EXPECT_EQ(fromHelper->nodeCount(), direct->nodeCount());
    EXPECT_EQ(entries[0].nodeCount, direct->nodeCount());
}

// Trees are kept as archive entries between the scans and the write; the stream must not show it.
TEST(HelperScan, HeldResultsWriteTheStreamOfTheirTrees) {
    HandOff handOff;
    std::vector<fs::path> folders;
    for (int files : {40, 0, 3000, 7}) {
        folders.push_back(handOff.dir() / ("data-" + std::to_string(folders.size())));
        makeFolder(folders.back(), files);
    }
    std::vector<std::unique_ptr<FileTree>> trees;
    std::vector<TreeArchive::Item> items;
    for (const fs::path& folder : folders) {
        trees.push_back(DiskScanner(folder.string(), ScanOptions()).run());
        items.push_back({folder.string(), trees.back().get()});
    }

    for (size_t count : {size_t(0), size_t(1), folders.size()}) {
        SCOPED_TRACE(count);
        std::vector<TreeArchive::Item> some(items.begin(), items.begin() + ptrdiff_t(count));
        std::string wanted;
        TreeArchive::write(
            some, [&](std::span<const uint8_t> chunk) { wanted.append(chunk.begin(), chunk.end()); });
        ScanResults results;
        for (size_t i = 0; i < count; ++i)
            results.add(folders[i].string(), DiskScanner(folders[i].string(), ScanOptions()).run());
        std::string written;
        results.write([&](std::string_view chunk) { written += chunk; });
        EXPECT_EQ(results.size(), count);
        // Rescanning gives the same trees only up to the order of siblings: compare the framing and each
        // root record (name, total size, counts).
        ASSERT_EQ(written.size(), wanted.size());
        const auto got = readArchive(written), want = readArchive(wanted);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].pathBytes, want[i].pathBytes);
            EXPECT_EQ(got[i].nodeCount, want[i].nodeCount);
            const auto rootRecord = [](const TreeArchive::Entry& e) {
                const auto* at = e.data->data() + e.recordsOffset;
                return std::string(at, at + TreeArchive::recordFixedBytes + (at[0] | at[1] << 8));
            };
            EXPECT_EQ(rootRecord(got[i]), rootRecord(want[i]));
        }
    }
}

// Each scan's tree reserves page tables for its arenas; held until the write, 1,000 listed empty folders cost
// 1.4 GB. What is kept per path must follow what is written.
TEST(HelperScan, MemoryDoesNotGrowWithListedEmptyFolders) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own memory hides the helper's";
#endif
    HandOff handOff;
    handOff.makeFifo();
    const fs::path empty = handOff.dir() / "empty";
    fs::create_directory(empty);
    const auto peakFor = [&](int lines) {
        std::string paths;
        for (int i = 0; i < lines; ++i)
            paths += empty.string() + "\n";
        handOff.writePaths(paths);
        const UniqueFd reader = handOff.openReader();
        const HelperRun run = runHelper(handOff.args(), {}, reader.get());
        EXPECT_EQ(run.out, "scanned " + std::to_string(lines) + " of " + std::to_string(lines) + " paths\n");
        return run.peakRssKib;
    };
    const long one = peakFor(1), many = peakFor(1000);
    EXPECT_LT(many - one, 32 * 1024) << "peak " << one << " KiB for one line, " << many << " KiB for 1,000";
}

TEST(HelperScan, ReaderClosingEarlyFailsTheRun) {
    HandOff handOff;
    handOff.makeFifo();
    makeFolder(handOff.dir() / "data", 300);
    handOff.writePaths((handOff.dir() / "data").string());
    UniqueFd reader = handOff.openReader();
    ASSERT_GE(::fcntl(reader.get(), F_SETPIPE_SZ, 4096), 0); // smaller than the archive

    StartedHelper helper = startHelper(handOff.args());
    ASSERT_TRUE(waitFor(reader.get(), POLLIN, 60)) << "the helper never wrote";
    reader.reset(); // gone while the helper is blocked in the middle of the stream
    const HelperRun run = finishHelper(std::move(helper));

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("HalvenmoorHelper: can't write archive: ") + std::strerror(EPIPE) + "\n");
    EXPECT_EQ(run.out, "");
}

TEST(HelperScan, EndsWhenTheAppEnds) {
    HandOff handOff;
    handOff.makeFifo();
    makeFolder(handOff.dir() / "data", 300);
    handOff.writePaths((handOff.dir() / "data").string());
    const UniqueFd reader = handOff.openReader();
    ASSERT_GE(::fcntl(reader.get(), F_SETPIPE_SZ, 4096), 0); // the helper blocks once this is full

    // The "app": starts the helper and reports its pid, then waits to be killed.
    int pidPipe[2];
    ASSERT_EQ(::pipe2(pidPipe, O_CLOEXEC), 0);
    const auto args = handOff.args();
    const pid_t app = ::fork();
    if (app == 0) {
        StartedHelper helper = startHelper(args);
        (void)!::write(pidPipe[1], &helper.pid, sizeof helper.pid);
        for (;;)
            ::pause();
    }
    ::close(pidPipe[1]);
    pid_t helperPid = -1;
    ASSERT_EQ(::read(pidPipe[0], &helperPid, sizeof helperPid), ssize_t(sizeof helperPid));
    ::close(pidPipe[0]);

    const bool wrote = waitFor(reader.get(), POLLIN, 60);
    ::kill(app, SIGKILL);
    ::waitpid(app, nullptr, 0);
    ASSERT_TRUE(wrote) << "the helper never wrote";
    // With the helper gone the pipe has no writer left; a helper that outlived the app would stay blocked.
    const bool ended = waitFor(reader.get(), POLLHUP, 60);
    if (!ended) ::kill(helperPid, SIGKILL);
    EXPECT_TRUE(ended) << "the helper outlived the app that started it";
}

TEST(HelperScan, ActsForTheUserPkexecNames) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act for another user";
    HandOff handOff;
    handOff.makeFifo();
    const fs::path data = handOff.dir() / "data";
    makeFolder(data, 3);
    handOff.writePaths(data.string());
    for (const fs::path& p : {handOff.dir(), fs::path(handOff.fifo()), fs::path(handOff.pathsFile())})
        chownToNobody(p);
    const UniqueFd reader = handOff.openReader();
    auto args = handOff.args();
    args[2] = "65534";

    const HelperRun run = runHelper(args, {"PKEXEC_UID=65534"}, reader.get());

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "scanned 1 of 1 paths\n");
}

TEST(HelperScan, StartupDiskIsTheRootOrTheDataVolume) {
    struct Row {
        const char* path;
        bool startupDisk;
    };
    const Row rows[] = {{"/", true},
                        {"/System/Volumes/Data", true},
                        {"/System/Volumes/Data/Users/me", true},
                        {"/System/Volumes/Database", false},
                        {"/System/Volumes", false},
                        {"/home", false}};
    for (const Row& row : rows)
        EXPECT_EQ(HelperScan::isStartupDisk(row.path), row.startupDisk) << row.path;
}

} // namespace
} // namespace hv::test
