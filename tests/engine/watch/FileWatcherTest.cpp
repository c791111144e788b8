#include "watch/FileWatcher.h"
#include "SystemFixtures.h"
#include "TestSupport.h"
#include "delete/ObjectStamp.h"
#include "scan/DiskScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unordered_set>

using namespace hv;
using namespace std::chrono_literals;
using Change = FileWatcher::Change;
namespace fs = std::filesystem;

namespace {

// Bounds the waits for what must happen: generous, since a loaded machine (2 cores, a sanitizer) is slow, and
// only a failing test ever waits that long.
constexpr auto patience = 60s;

// Collects every delivered change; waits (bounded) for expected ones. Can hold the watcher's thread in the
// handler, so that changes made meanwhile reach it in one read.
class Collector {
public:
    FileWatcher::Handler handler() {
        return [this](std::vector<Change> batch) {
            std::unique_lock lock(m_mutex);
            ++m_batches;
            for (Change& c : batch) {
                m_seen.insert({c.path, c.recursive});
                if (c.caughtUp) m_caughtUp.insert(c.path);
            }
            m_changed.notify_all();
            if (!m_holding) return;
            m_held = true;
            m_changed.wait(lock, [&] { return !m_holding; });
            m_held = false;
        };
    }
    /// The next batch's handler call waits until release().
    void holdNextBatch() {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    bool waitUntilHeld() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, patience, [&] { return m_held; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        m_changed.notify_all();
    }
    bool waitFor(const std::string& path, bool recursive, std::chrono::milliseconds limit = patience) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_seen.contains({path, recursive}); });
    }
    /// Waits (bounded) until each of `paths` was reported as a plain change; gives those that were not.
    std::set<std::string> waitForAll(const std::set<std::string>& paths) {
        std::unique_lock lock(m_mutex);
        const auto missing = [&] {
            std::set<std::string> out;
            for (const std::string& path : paths)
                if (!m_seen.contains({path, false})) out.insert(path);
            return out;
        };
        m_changed.wait_for(lock, patience, [&] { return missing().empty(); });
        return missing();
    }
    /// Waits (bounded) until anything is reported.
    bool waitForAny() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, patience, [&] { return !m_seen.empty(); });
    }
    /// Waits (bounded) until no batch has come for `quiet`, so that nothing reported late mixes with what
    /// comes next.
    void waitForQuiet(std::chrono::milliseconds quiet) {
        std::unique_lock lock(m_mutex);
        const auto until = std::chrono::steady_clock::now() + patience;
        for (int seen = m_batches; std::chrono::steady_clock::now() < until; seen = m_batches)
            if (!m_changed.wait_for(lock, quiet, [&] { return m_batches != seen; })) return;
    }
    /// Every path reported so far.
    std::set<std::string> paths() { return reported(false); }
    /// The paths reported as recursive changes so far.
    std::set<std::string> wholePaths() { return reported(true); }
    /// The paths reported as found by the check against a scan (FolderChange::caughtUp) so far.
    std::set<std::string> caughtUpPaths() {
        std::lock_guard lock(m_mutex);
        return m_caughtUp;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
        m_caughtUp.clear();
    }
    int batches() {
        std::lock_guard lock(m_mutex);
        return m_batches;
    }

private:
    /// The paths reported so far; with `onlyRecursive`, those reported as recursive changes.
    std::set<std::string> reported(bool onlyRecursive) {
        std::lock_guard lock(m_mutex);
        std::set<std::string> out;
        for (const auto& [path, recursive] : m_seen)
            if (recursive || !onlyRecursive) out.insert(path);
        return out;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::pair<std::string, bool>> m_seen;
    std::set<std::string> m_caughtUp;
    int m_batches = 0;
    bool m_holding = false;
    bool m_held = false;
};

// For counters that announce nothing: polls until `done` holds.
template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = patience) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

/// Starts `watcher`; one that got no inotify instance fails the test with its likely cause.
void start(FileWatcher& watcher, std::optional<std::chrono::system_clock::time_point> since = std::nullopt) {
    watcher.start(since);
    EXPECT_NE(watcher.limit(), FileWatcher::Limit::instances)
        << "no inotify instance: this user's fs.inotify.max_user_instances may be used up by other programs";
}

} // namespace

TEST(FileWatcher, MapsEventsToFolderChanges) {
    const std::string root = "/data/tree", sub = "/data/tree/sub";
    struct Row {
        const char* what;
        uint32_t mask;
        const std::string* folder;
        bool isRoot;
        std::optional<Change> expected;
    };
    const std::vector<Row> rows = {
        {"file created", IN_CREATE, &sub, false, Change{sub, false}},
        {"folder created", IN_CREATE | IN_ISDIR, &sub, false, Change{sub, false}},
        {"entry deleted", IN_DELETE, &sub, false, Change{sub, false}},
        {"moved out of the folder", IN_MOVED_FROM, &sub, false, Change{sub, false}},
        {"moved into the folder", IN_MOVED_TO | IN_ISDIR, &sub, false, Change{sub, false}},
        {"file written", IN_MODIFY, &sub, false, Change{sub, false}},
        {"file closed after writing", IN_CLOSE_WRITE, &sub, false, Change{sub, false}},
        {"entry of the root", IN_CREATE, &root, true, Change{root, false}},
        {"queue overflow, no watch", IN_Q_OVERFLOW, nullptr, false, Change{root, true}},
        {"root deleted", IN_DELETE_SELF, &root, true, Change{root, true}},
        {"root moved", IN_MOVE_SELF, &root, true, Change{root, true}},
        {"sub-folder deleted (its parent reports it)", IN_DELETE_SELF, &sub, false, std::nullopt},
        {"sub-folder moved (its parent reports it)", IN_MOVE_SELF, &sub, false, std::nullopt},
        {"file system unmounted", IN_UNMOUNT, &sub, false, Change{sub, true}},
        {"watch removed", IN_IGNORED, &sub, false, std::nullopt},
        {"event of a forgotten watch", IN_CREATE, nullptr, false, std::nullopt},
        {"read-only access", IN_CLOSE_NOWRITE, &sub, false, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FileWatcher::changeForEvent(row.mask, row.folder, row.isRoot, root), row.expected)
            << row.what;
}

TEST(FileWatcher, DefaultBudgetIsHalfOfTheFreeWatches) {
    EXPECT_EQ(WatchBudget::defaultBudget(8192, 192), 4000u);
    EXPECT_EQ(WatchBudget::defaultBudget(100, 150), 0u);

    test::TempDir dir;
    std::ofstream(dir.path() / "good") << "8192\n";
    std::ofstream(dir.path() / "bad") << "lots\n";
    EXPECT_EQ(WatchBudget::readMaxUserWatches(dir.path() / "good"), 8192u);
    EXPECT_EQ(WatchBudget::readMaxUserWatches(dir.path() / "bad"), std::nullopt);
    EXPECT_EQ(WatchBudget::readMaxUserWatches(dir.path() / "missing"), std::nullopt);

    // A process table with one inotify instance of two watches and another descriptor that is not one.
    const fs::path proc = dir.path() / "proc";
    dir.mkdir("proc/123/fd");
    dir.mkdir("proc/123/fdinfo");
    dir.mkdir("proc/self");
    fs::create_symlink("anon_inode:inotify", proc / "123/fd/3");
    std::ofstream(proc / "123/fdinfo/3") << "pos:\t0\ninotify wd:1 ino:2\ninotify wd:2 ino:3\n";
    fs::create_symlink("/dev/null", proc / "123/fd/4");
    std::ofstream(proc / "123/fdinfo/4") << "inotify wd:9 ino:9\n";
    EXPECT_EQ(WatchBudget::watchesInUse(proc), 2u);
    // A watcher stopped meanwhile (the app quits) does not wait for the count.
    const std::atomic<bool> stopped{true};
    EXPECT_EQ(WatchBudget::watchesInUse(proc, &stopped), 0u);
}

TEST(FileWatcher, FollowsCreatesDeletesRenamesAndNewFolders) {
    test::TempDir dir;
    const std::string root = dir.mkdir("tree");
    dir.mkdir("tree/a");
    Collector seen;
    FileWatcher watcher(root + "/", 50ms, seen.handler());
    start(watcher);
    ASSERT_TRUE(eventually([&] { return watcher.watchCount() == 2; }));

    dir.write("tree/f", 10);
    EXPECT_TRUE(seen.waitFor(root, false));

    // A new folder is watched as it appears.
    dir.mkdir("tree/n");
    ASSERT_TRUE(eventually([&] { return watcher.watchCount() == 3; }));
    seen.clear();
    dir.write("tree/n/x", 5);
    EXPECT_TRUE(seen.waitFor(root + "/n", false));

    seen.clear();
    fs::rename(root + "/f", root + "/a/g");
    EXPECT_TRUE(seen.waitFor(root, false));
    EXPECT_TRUE(seen.waitFor(root + "/a", false));

    seen.clear();
    fs::remove(root + "/a/g");
    EXPECT_TRUE(seen.waitFor(root + "/a", false));

    // A renamed folder reports under its new name.
    seen.clear();
    fs::rename(root + "/n", root + "/m");
    EXPECT_TRUE(seen.waitFor(root, false));
    dir.write("tree/m/y", 5);
    EXPECT_TRUE(seen.waitFor(root + "/m", false));

    // The root's own move asks for everything to be looked at again.
    seen.clear();
    fs::rename(root, dir.path() / "moved");
    EXPECT_TRUE(seen.waitFor(root, true));
    EXPECT_EQ(watcher.limit(), FileWatcher::Limit::none);

    watcher.stop();
    watcher.stop();
    const int batches = seen.batches();
    start(watcher); // a stopped watcher stays stopped
    dir.write("moved/late", 1);
    watcher.stop(); // would wait for a thread that start() had wrongly begun
    EXPECT_EQ(seen.batches(), batches);
}

// A folder of the root's own file system mounted again below the root is a mount point, as the scan sees
// it: never entered, so its changes are reported under the path the tree holds. Both ways round, since which
// of the two names the walk meets first is up to the listing's order.
TEST(FileWatcher, DoesNotEnterAFolderOfItsFileSystemMountedBelowTheRoot) {
    for (const auto& [source, target] : {std::pair{"a", "b2"}, std::pair{"b2", "a"}}) {
        SCOPED_TRACE(std::string(source) + " mounted at " + target);
        test::TempDir dir;
        const std::string root = dir.mkdir("tree");
        dir.mkdir(std::string("tree/") + source + "/sub");
        dir.mkdir(std::string("tree/") + target);
        test::ScopedBindMount bound(root + "/" + source, root + "/" + target);
        if (!bound.mounted()) GTEST_SKIP() << bound.failure();
        Collector seen;
        FileWatcher watcher(root, 50ms, seen.handler());
        start(watcher);
        ASSERT_TRUE(eventually([&] { return watcher.watchCount() == 3; }));

        dir.write(std::string("tree/") + source + "/x", 10);
        dir.write(std::string("tree/") + source + "/sub/y", 10);
        EXPECT_EQ(seen.waitForAll({root + "/" + source, root + "/" + source + "/sub"}),
                  std::set<std::string>{});
        for (const std::string& path : seen.paths())
            EXPECT_FALSE(path.starts_with(root + "/" + target)) << path;
        watcher.stop();
    }
}

// A consumer that refreshes the folders of a rename together must tell a rename's two folders from two
// folders that merely changed at once: both carry the rename's cookie, and nothing else does.
TEST(FileWatcher, TheTwoFoldersOfARenameShareItsCookie) {
    struct Row {
        const char* what;
        std::function<void(test::TempDir&)> change;
        bool rename;
    };
    const Row rows[] = {
        {"a file moved", [](test::TempDir& d) { fs::rename(d.path() / "tree/a/f", d.path() / "tree/b/f"); },
         true},
        {"a folder moved",
         [](test::TempDir& d) { fs::rename(d.path() / "tree/a/sub", d.path() / "tree/b/s"); }, true},
        {"both written",
         [](test::TempDir& d) {
             d.write("tree/a/n", 1);
             d.write("tree/b/n", 1);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempDir dir;
        const std::string root = dir.mkdir("tree");
        dir.mkdir("tree/a/sub");
        dir.mkdir("tree/b");
        dir.write("tree/a/f", 1);
        std::mutex mutex;
        std::condition_variable arrived;
        std::map<std::string, std::vector<uint32_t>> moves; // by folder
        FileWatcher watcher(root, 50ms, [&](std::vector<Change> batch) {
            std::lock_guard lock(mutex);
            for (const Change& c : batch)
                moves[c.path].insert(moves[c.path].end(), c.moves.begin(), c.moves.end());
            arrived.notify_all();
        });
        start(watcher);
        ASSERT_TRUE(eventually([&] { return watcher.watchCount() == 4; }));
        row.change(dir);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(arrived.wait_for(
            lock, patience, [&] { return moves.contains(root + "/a") && moves.contains(root + "/b"); }));
        if (row.rename) {
            ASSERT_EQ(moves[root + "/a"].size(), 1u);
            EXPECT_NE(moves[root + "/a"][0], 0u);
            EXPECT_EQ(moves[root + "/b"], moves[root + "/a"]);
        } else {
            EXPECT_TRUE(moves[root + "/a"].empty());
            EXPECT_TRUE(moves[root + "/b"].empty());
        }
        lock.unlock();
        watcher.stop();
    }
}

// A folder that takes the place of one moved out of the tree keeps its watch. The moves must reach the
// watcher in one read (it used to drop every watch below the old path after the read, the newcomer's too),
// so they are made while the watcher's thread is held in the handler.
TEST(FileWatcher, KeepsTheFolderThatTookAnothersPlace) {
    struct Row {
        const char* what;
        std::function<void(const fs::path& root, const fs::path& out)> replace;
        size_t watchesAfter; // the root, b when it stays, the new a
    };
    const Row rows[] = {
        {"mv a out; mv b a",
         [](const fs::path& root, const fs::path& out) {
             fs::rename(root / "a", out);
             fs::rename(root / "b", root / "a");
         },
         2},
        {"mv a out; mkdir a",
         [](const fs::path& root, const fs::path& out) {
             fs::rename(root / "a", out);
             fs::create_directory(root / "a");
         },
         3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempDir dir;
        const std::string root = dir.mkdir("tree");
        dir.mkdir("tree/a/deep");
        dir.mkdir("tree/b");
        Collector seen;
        FileWatcher watcher(root, 50ms, seen.handler());
        start(watcher);
        ASSERT_TRUE(eventually([&] { return watcher.watchCount() == 4; }));

        seen.holdNextBatch();
        dir.write("tree/trigger", 1);
        ASSERT_TRUE(seen.waitUntilHeld());
        seen.clear();
        row.replace(root, dir.path() / "out");
        seen.release();
        // The batch of the moves comes after the read that handled them.
        ASSERT_TRUE(seen.waitFor(root, false));
        EXPECT_EQ(watcher.watchCount(), row.watchesAfter);

        seen.clear();
        dir.write("tree/a/inside", 1);
        EXPECT_TRUE(seen.waitFor(root + "/a", false));
    }
}

TEST(FileWatcher, ReportsAReachedBudgetInsteadOfFailing) {
    test::TempDir dir;
    const std::string root = dir.mkdir("tree");
    dir.mkdir("tree/a/deep");
    dir.mkdir("tree/b");
    Collector seen;
    FileWatcher watcher(root, 50ms, seen.handler(), 2);
    testing::internal::CaptureStderr();
    start(watcher);
    // The root is watched first. A change delivered means the first walk, and its message, are complete:
    // the limit alone may be seen before the message is written.
    const bool rootWatched = eventually([&] { return watcher.watchCount() >= 1; });
    dir.write("tree/f", 1);
    const bool delivered = rootWatched && seen.waitFor(root, false);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(delivered) << "the watches it holds must still deliver";
    EXPECT_EQ(watcher.limit(), FileWatcher::Limit::budget);
    EXPECT_EQ(watcher.watchCount(), 2u);
    EXPECT_EQ(watcher.watchBudget(), 2u);
    EXPECT_EQ(err.rfind("HV live: watching 2 folders of " + root, 0), 0u) << err;
    EXPECT_NE(err.find("budget of 2"), std::string::npos) << err;
    watcher.stop();
    watcher.stop();
}

namespace {

/// Every folder below `root` and `root` itself, from a fresh listing.
std::set<std::string> foldersOf(const fs::path& root) {
    std::set<std::string> out{root.string()};
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_directory() && !entry.is_symlink()) out.insert(entry.path().string());
    return out;
}

bool isWithin(const fs::path& path, const fs::path& folder) {
    const std::string p = path.string(), f = folder.string();
    return p == f || p.starts_with(f + "/");
}

/// Holds the watcher's thread in the handler, runs `changes` and lets it go: everything `changes` does
/// reaches the watcher in one read.
void inOneRead(const fs::path& root, Collector& seen, const std::function<void()>& changes) {
    static int triggers = 0;
    seen.holdNextBatch();
    std::ofstream(root / ("trigger-" + std::to_string(++triggers))) << 'x';
    ASSERT_TRUE(seen.waitUntilHeld());
    seen.clear();
    changes();
    seen.release();
}

/// The watcher's view against a fresh listing of the tree: one watch per folder, every path it reported
/// exists, and a file made in each folder is reported under that folder's path.
void expectFollowsTree(const fs::path& root, FileWatcher& watcher, Collector& seen) {
    const std::set<std::string> folders = foldersOf(root);
    EXPECT_EQ(watcher.limit(), FileWatcher::Limit::none);
    EXPECT_EQ(watcher.watchCount(), folders.size());
    for (const std::string& path : seen.paths())
        EXPECT_TRUE(folders.contains(path)) << "reported under a path that no longer exists: " << path;

    inOneRead(root, seen, [&] {
        for (const std::string& folder : folders)
            std::ofstream(fs::path(folder) / "probe") << 'x';
    });
    EXPECT_EQ(seen.waitForAll(folders), std::set<std::string>{}) << "changed but never reported";
    for (const std::string& path : seen.paths())
        EXPECT_TRUE(folders.contains(path)) << "reported under a path that no longer exists: " << path;
}

} // namespace

// Moves whose events reach the watcher in one read, in whatever order, leave every folder watched under its
// current path: each descriptor follows its folder, and a folder that comes back from outside is looked up.
TEST(FileWatcher, FollowsFoldersMovedOutAndBackOrSwapped) {
    struct Row {
        const char* what;
        std::vector<std::pair<const char*, const char*>> moves; // relative to the root; "../" leaves it
    };
    const Row rows[] = {
        {"moved out and back", {{"d1", "../out/d1"}, {"../out/d1", "d1"}}},
        {"swapped through a temporary name", {{"d1", "tmp"}, {"d2", "d1"}, {"tmp", "d2"}}},
        {"moved out and back, then swapped",
         {{"d1", "../out/d1"}, {"../out/d1", "d1"}, {"d1", "tmp"}, {"d2", "d1"}, {"tmp", "d2"}}},
        {"swapped through a folder outside", {{"d1", "../out/d1"}, {"d2", "d1"}, {"../out/d1", "d2"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempDir dir;
        const fs::path root = dir.mkdir("tree");
        dir.mkdir("tree/d1/s");
        dir.mkdir("tree/d2/s");
        dir.mkdir("out");
        Collector seen;
        FileWatcher watcher(root, 50ms, seen.handler(), 100);
        start(watcher);
        ASSERT_TRUE(eventually([&] { return watcher.watchCount() == 5; }));

        const std::vector<std::string> touched = {"d1", "d2", "d1/s", "d2/s"};
        inOneRead(root, seen, [&] {
            for (const auto& [from, to] : row.moves)
                fs::rename(root / from, root / to);
            for (const std::string& folder : touched)
                std::ofstream(root / folder / "new") << 'x';
        });
        std::set<std::string> expected;
        for (const std::string& folder : touched)
            expected.insert((root / folder).string());
        EXPECT_EQ(seen.waitForAll(expected), std::set<std::string>{}) << "changed but never reported";
        expectFollowsTree(root, watcher, seen);
    }
}

// A bounded storm of random moves inside the tree, out of it, back in and swaps, all in one read: afterwards
// the watcher's view equals a fresh listing.
TEST(FileWatcher, AStormOfMovesLeavesEveryFolderWatchedUnderItsPath) {
    test::TempDir dir;
    const fs::path root = dir.mkdir("tree");
    const fs::path out = dir.mkdir("out");
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < 5; ++c)
                dir.mkdir("tree/a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" + std::to_string(c));
    Collector seen;
    FileWatcher watcher(root, 50ms, seen.handler(), 1000);
    start(watcher);
    const size_t folders = foldersOf(root).size(); // 126
    ASSERT_TRUE(eventually([&] { return watcher.watchCount() == folders; }));

    std::mt19937 random(20261214);
    const auto pick = [&](const std::vector<fs::path>& from) { return from[random() % from.size()]; };
    inOneRead(root, seen, [&] {
        for (int step = 0; step < 250; ++step) {
            const std::set<std::string> listed = foldersOf(root);
            const std::vector<fs::path> all(listed.begin(), listed.end());
            const std::vector<fs::path> inside(std::next(listed.begin()), listed.end()); // without the root
            std::vector<fs::path> outside;
            for (const auto& entry : fs::directory_iterator(out))
                outside.push_back(entry.path());
            const std::string suffix = std::to_string(step);
            // A folder moved out may have taken all the others along.
            switch (inside.empty() ? 0u : random() % 4) {
            case 0: // back in from outside
                if (!outside.empty()) fs::rename(pick(outside), pick(all) / ("b" + suffix));
                break;
            case 1: // out of the tree
                if (inside.size() > 20) fs::rename(pick(inside), out / ("o" + suffix));
                break;
            case 2: { // swapped through a temporary name
                const fs::path x = pick(inside), y = pick(inside);
                if (isWithin(x, y) || isWithin(y, x)) break;
                fs::rename(x, root / ("t" + suffix));
                fs::rename(y, x);
                fs::rename(root / ("t" + suffix), y);
                break;
            }
            default: { // elsewhere in the tree
                const fs::path x = pick(inside), into = pick(all);
                if (!isWithin(into, x)) fs::rename(x, into / ("m" + suffix));
            }
            }
        }
    });
    ASSERT_TRUE(seen.waitFor(root.string(), false));
    expectFollowsTree(root, watcher, seen);
}

// A folder that takes the place of another is reported whole, since what a consumer knows under that path is
// the other folder; a folder renamed to a free name is not, as what it holds is as it was.
TEST(FileWatcher, AFolderInAnothersPlaceIsReportedWhole) {
    struct Row {
        const char* what;
        std::function<void(const fs::path& root, const fs::path& out)> change;
        std::set<std::string> whole; // relative to the root
    };
    const Row rows[] = {
        {"swapped through a temporary name",
         [](const fs::path& root, const fs::path&) {
             fs::rename(root / "d1", root / "tmp");
             fs::rename(root / "d2", root / "d1");
             fs::rename(root / "tmp", root / "d2");
         },
         {"d1", "d2"}},
        {"deleted and made again",
         [](const fs::path& root, const fs::path&) {
             fs::remove_all(root / "d1");
             fs::create_directories(root / "d1/s");
         },
         {"d1"}},
        {"moved out and another made in its place",
         [](const fs::path& root, const fs::path& out) {
             fs::rename(root / "d1", out / "d1");
             fs::create_directory(root / "d1");
         },
         {"d1"}},
        {"renamed to a free name",
         [](const fs::path& root, const fs::path&) { fs::rename(root / "d1", root / "d3"); },
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempDir dir;
        const fs::path root = dir.mkdir("tree");
        dir.write("tree/d1/s/f", 10);
        dir.write("tree/d2/s/f", 10);
        const fs::path out = dir.mkdir("out");
        Collector seen;
        FileWatcher watcher(root, 50ms, seen.handler(), 100);
        start(watcher);
        ASSERT_TRUE(eventually([&] { return watcher.watchCount() == 5; }));

        inOneRead(root, seen, [&] { row.change(root, out); });
        ASSERT_TRUE(seen.waitFor(root.string(), false));
        std::set<std::string> whole;
        for (const std::string& path : row.whole)
            whole.insert((root / path).string());
        EXPECT_EQ(seen.wholePaths(), whole);
        expectFollowsTree(root, watcher, seen);
    }
}

namespace {

/// Makes an entry in each folder in turn and expects it reported under that folder's path and no other: a
/// folder watched under another's name is caught, even where the two names are swapped. Also one watch per
/// folder. What was reported before is let through first: on a busy machine it may still come late.
void expectEachFolderReportedAlone(const fs::path& root, FileWatcher& watcher, Collector& seen) {
    seen.waitForQuiet(300ms);
    const std::set<std::string> folders = foldersOf(root);
    EXPECT_EQ(watcher.limit(), FileWatcher::Limit::none);
    EXPECT_EQ(watcher.watchCount(), folders.size());
    for (const std::string& folder : folders) {
        seen.clear();
        // A symbolic link is made in one event: nothing of this folder is left to arrive with the next one.
        fs::create_symlink("probe", fs::path(folder) / "probe");
        if (!seen.waitForAny()) {
            ADD_FAILURE() << "changed but never reported: " << folder;
            return;
        }
        if (seen.paths() != std::set<std::string>{folder}) {
            ADD_FAILURE() << "a change of " << folder << " reported as "
                          << testing::PrintToString(seen.paths());
            return;
        }
    }
}

} // namespace

// Swaps through a temporary name as fast as they can be made, for a while: the watcher adds watches and lists
// folders while the names keep moving on, and must watch and list the very folder it found, never whatever
// stands under that name a moment later.
TEST(FileWatcher, BackToBackSwapsKeepEveryFolderWatchedUnderItsPath) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        test::TempDir dir;
        const fs::path root = dir.mkdir("tree");
        const fs::path quiet = dir.mkdir("tree/quiet"); // never moved: says when the storm has been taken in
        // Swaps within one level keep the set of names, so any two names of a level can be swapped again.
        std::vector<std::string> levels[2];
        for (int d = 0; d < 20; ++d) {
            const std::string folder = "d" + std::to_string(d);
            levels[0].push_back((root / folder).string());
            for (int s = 0; s < 5; ++s)
                levels[1].push_back(dir.mkdir("tree/" + folder + "/s" + std::to_string(s)).string());
        }
        Collector seen;
        FileWatcher watcher(root, 5ms, seen.handler(), 1000);
        start(watcher);
        const size_t folders = foldersOf(root).size();
        ASSERT_TRUE(eventually([&] { return watcher.watchCount() == folders; }));

        std::mt19937 random(seed);
        const std::string temporary = (root / "tmp").string();
        for (const auto until = std::chrono::steady_clock::now() + 2s;
             std::chrono::steady_clock::now() < until;) {
            const std::vector<std::string>& level = levels[random() % 2];
            const std::string& x = level[random() % level.size()];
            const std::string& y = level[random() % level.size()];
            if (x == y) continue;
            ASSERT_EQ(::rename(x.c_str(), temporary.c_str()), 0);
            ASSERT_EQ(::rename(y.c_str(), x.c_str()), 0);
            ASSERT_EQ(::rename(temporary.c_str(), y.c_str()), 0);
        }
        // Made again until one is reported: made while the queue is full, it is lost with the queue.
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        bool taken = false;
        for (int n = 0; !taken && std::chrono::steady_clock::now() < giveUp; ++n) {
            fs::create_symlink("probe", quiet / ("storm-over-" + std::to_string(n)));
            taken = seen.waitFor(quiet.string(), false, 1s);
        }
        ASSERT_TRUE(taken);
        // Marks made before the one reported may still be on their way; the watcher delivers in the order
        // of the events, so one change made now and reported says that they have arrived too.
        seen.clear();
        fs::create_symlink("probe", root / "storm-taken");
        ASSERT_TRUE(seen.waitFor(root.string(), false));
        expectEachFolderReportedAlone(root, watcher, seen);
    }
}

// While the root is away from its path (renamed, or a folder above it renamed), a folder made in it is found
// through the root itself and watched; changes wait until the root is back, as the paths they would name do
// not exist meanwhile.
TEST(FileWatcher, FollowsFoldersMadeWhileTheRootIsAway) {
    struct Row {
        const char* what;
        const char* from; // relative to the temporary folder; the root is "p/tree"
        const char* to;
        const char* rootAway; // where the root is meanwhile
    };
    const Row rows[] = {
        {"its parent renamed", "p", "p2", "p2/tree"},
        {"itself renamed", "p/tree", "p/elsewhere", "p/elsewhere"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempDir dir;
        const fs::path root = dir.mkdir("p/tree");
        dir.mkdir("p/tree/a");
        Collector seen;
        FileWatcher watcher(root, 50ms, seen.handler(), 100);
        start(watcher);
        ASSERT_TRUE(eventually([&] { return watcher.watchCount() == 2; }));

        fs::rename(dir.path() / row.from, dir.path() / row.to);
        const fs::path away = dir.path() / row.rootAway;
        fs::create_directory(away / "made");
        if (!eventually([&] { return watcher.watchCount() == 3; })) {
            ADD_FAILURE() << "never watched";
            continue;
        }
        std::ofstream(away / "a/f") << 'x';
        std::ofstream(away / "made/f") << 'x';
        // Given the time to deliver: only the root's own move may be reported, as the root.
        std::this_thread::sleep_for(300ms);
        for (const std::string& path : seen.paths())
            EXPECT_EQ(path, root.string()) << "reported while its path names nothing";

        fs::rename(dir.path() / row.to, dir.path() / row.from);
        EXPECT_EQ(seen.waitForAll({root / "a", root}), std::set<std::string>{}) << "held, never reported";
        ASSERT_TRUE(seen.waitFor(root / "made", false) || seen.waitFor(root / "made", true));
        expectEachFolderReportedAlone(root, watcher, seen);
    }
}

// With the watch budget reached, folders that go away give their watches back, and the folders left without
// one get them, up to the budget again.
TEST(FileWatcher, GivesWatchesGivenBackToFoldersWithoutOne) {
    struct Row {
        const char* what;
        std::vector<const char*> folders; // below the root; "a" and "b" are watched first with the root
        FileWatcher::Limit limitAfter;
    };
    const Row rows[] = {
        {"room for every folder left", {"a/deep", "b/deep"}, FileWatcher::Limit::none},
        {"room for one of two", {"a/deep1", "a/deep2", "b/deep"}, FileWatcher::Limit::budget},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempDir dir;
        const fs::path root = dir.mkdir("tree");
        for (const char* folder : row.folders)
            dir.mkdir(std::string("tree/") + folder);
        Collector seen;
        FileWatcher watcher(root, 50ms, seen.handler(), 3);
        testing::internal::CaptureStderr();
        start(watcher);
        const bool full = eventually([&] { return watcher.limit() == FileWatcher::Limit::budget; });
        dir.write("tree/f", 1);
        const bool delivered = seen.waitFor(root.string(), false);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(full && delivered);
        ASSERT_EQ(watcher.watchCount(), 3u);

        fs::remove_all(root / "b");
        EXPECT_TRUE(eventually([&] {
            return watcher.watchCount() == 3 && watcher.limit() == row.limitAfter;
        })) << watcher.watchCount()
            << " watches";
        if (row.limitAfter == FileWatcher::Limit::none) expectEachFolderReportedAlone(root, watcher, seen);
    }
}

namespace {

/// The scan's divide and the scan of `root` by one worker, which calls `act` with each folder's path before
/// listing it.
std::chrono::system_clock::time_point scanOneByOne(const std::string& root,
                                                   std::function<void(const std::string&)> act) {
    const auto divide = ObjectStamp::birthDivide();
    (void)DiskScanner(
        root, ScanOptions({.workerCount = 1,
                           .beforeListing = [&](int, std::string_view path) { act(std::string(path)); }}))
        .run();
    return divide;
}

} // namespace

// Started after a scan, the watcher finds every change made after a folder's listing, before its watch: one
// worker lists one folder at a time, so each change falls between two listings. Folders nothing changed in
// are not reported.
TEST(FileWatcher, FollowsAScanFromEachFoldersListingOn) {
    test::TempDir dir;
    const std::string root = dir.mkdir("tree");
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        dir.mkdir(std::string("tree/") + name + "/sub");
        dir.write(std::string("tree/") + name + "/f", 100);
    }
    std::vector<std::string> listed; // the folders right below the root, in the order of their listing
    std::set<std::string> expected;
    std::string growing; // a file written across its folder's listing
    const auto divide = scanOneByOne(root, [&](const std::string& folder) {
        if (!growing.empty()) {
            std::ofstream(growing, std::ios::app) << std::string(4096, 'x');
            expected.insert(fs::path(growing).parent_path().string());
            growing.clear();
        }
        if (fs::path(folder).parent_path() != root) return;
        listed.push_back(folder);
        if (listed.size() == 3) {
            // Written into a folder listed before, and renamed out of one listed into this one, not yet
            // listed.
            std::ofstream(listed[0] + "/new") << "late";
            fs::rename(listed[1] + "/f", folder + "/moved-in");
            expected.insert({listed[0], listed[1], folder});
            growing = folder + "/growing";
            std::ofstream(growing) << std::string(4096, 'x');
        }
        if (listed.size() == 4) {
            // A folder moved out of a folder listed before into the root, listed first.
            fs::rename(listed[0] + "/sub", root + "/sub-moved");
            expected.insert({listed[0], root, root + "/sub-moved"});
        }
    });
    ASSERT_EQ(listed.size(), 5u);
    Collector seen;
    FileWatcher watcher(root, 50ms, seen.handler());
    start(watcher, divide);
    EXPECT_EQ(seen.waitForAll(expected), std::set<std::string>{});
    EXPECT_TRUE(eventually([&] { return watcher.followsAll(); }));
    seen.waitForQuiet(300ms);
    EXPECT_EQ(seen.paths(), expected) << "only the folders that changed";
    EXPECT_EQ(watcher.watchCount(), 11u);
    EXPECT_EQ(seen.caughtUpPaths(), expected) << "found by the check, not heard";
    seen.clear();
    dir.write("tree/sub-moved/later", 10);
    EXPECT_TRUE(seen.waitFor(root + "/sub-moved", false));
    EXPECT_EQ(seen.caughtUpPaths(), std::set<std::string>{}) << "a write heard after the walk";
}

// What is heard while the first walk runs changed as the scan settled: it goes out with the walk's findings,
// caught up, not gathered as later events are. The walk's first findings go out as it goes on, and the
// handler makes a file in the root, watched first, then.
TEST(FileWatcher, WhatIsHeardDuringTheFirstWalkGoesOutWithItsFindings) {
    test::TempDir dir;
    const std::string root = dir.mkdir("tree");
    for (int i = 0; i < 200; ++i)
        dir.write("tree/d" + std::to_string(i) + "/f", 100);
    const auto divide = scanOneByOne(root, [](const std::string&) {});
    std::set<std::string> expected{root};
    for (int i = 0; i < 200; ++i) {
        std::ofstream(root + "/d" + std::to_string(i) + "/f", std::ios::app) << "more";
        expected.insert(root + "/d" + std::to_string(i));
    }
    Collector seen;
    const FileWatcher::Handler collect = seen.handler();
    bool made = false; // the watcher's thread only
    FileWatcher watcher(root, 0ms, [&](std::vector<Change> batch) {
        if (!std::exchange(made, true)) std::ofstream(root + "/during-the-walk") << "x";
        collect(std::move(batch));
    });
    start(watcher, divide);
    EXPECT_EQ(seen.waitForAll(expected), std::set<std::string>{});
    ASSERT_TRUE(eventually([&] { return watcher.followsAll(); }));
    seen.waitForQuiet(200ms);
    EXPECT_EQ(seen.caughtUpPaths(), expected) << "heard during the walk, and caught up";
}

// Each way of changing a folder between its listing and its watch moves a ctime the watcher reads: the
// folder's own (entries made, removed, renamed, linked) or an entry's (written, truncated, linked elsewhere).
TEST(FileWatcher, EveryChangeBetweenAListingAndItsWatchIsFound) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> change;
        std::set<std::string> reported; // below the root
    } cases[] = {
        {"a file made", [](const std::string& r) { std::ofstream(r + "/a/new") << "x"; }, {"/a"}},
        {"a file removed", [](const std::string& r) { fs::remove(r + "/a/f"); }, {"/a"}},
        {"a file renamed in its folder",
         [](const std::string& r) { fs::rename(r + "/a/f", r + "/a/g"); },
         {"/a"}},
        {"a file moved to another folder",
         [](const std::string& r) { fs::rename(r + "/a/f", r + "/b/f2"); },
         {"/a", "/b"}},
        {"a file appended to",
         [](const std::string& r) { std::ofstream(r + "/a/f", std::ios::app) << "more"; },
         {"/a"}},
        {"a file truncated", [](const std::string& r) { fs::resize_file(r + "/a/f", 1); }, {"/a"}},
        {"a hard link made elsewhere: both folders hold the object",
         [](const std::string& r) { fs::create_hard_link(r + "/a/f", r + "/b/link"); },
         {"/a", "/b"}},
        {"a file written through its other link",
         [](const std::string& r) { std::ofstream(r + "/b/sub/link-to-c", std::ios::app) << "more"; },
         {"/b/sub", "/c"}},
        {"a folder made", [](const std::string& r) { fs::create_directory(r + "/c/new"); }, {"/c", "/c/new"}},
        {"a folder removed, with a link of another folder's file",
         [](const std::string& r) { fs::remove_all(r + "/b/sub"); },
         {"/b", "/c"}},
        {"two folders exchanged",
         [](const std::string& r) {
             ASSERT_EQ(
                 renameat2(AT_FDCWD, (r + "/a").c_str(), AT_FDCWD, (r + "/b/sub").c_str(), RENAME_EXCHANGE),
                 0);
         },
         {"", "/a", "/b", "/b/sub"}},
        {"nothing", [](const std::string&) {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string root = dir.mkdir("tree");
        dir.write("tree/a/f", 100);
        dir.write("tree/b/sub/x", 100);
        dir.write("tree/c/f", 100);
        fs::create_hard_link(root + "/c/f", root + "/b/sub/link-to-c");
        const auto divide = scanOneByOne(root, [](const std::string&) {});
        c.change(root);
        Collector seen;
        FileWatcher watcher(root, 20ms, seen.handler());
        start(watcher, divide);
        ASSERT_TRUE(eventually([&] { return watcher.followsAll(); }));
        seen.waitForQuiet(200ms);
        std::set<std::string> expected;
        for (const std::string& path : c.reported)
            expected.insert(root + path);
        EXPECT_EQ(seen.paths(), expected);
        EXPECT_EQ(seen.caughtUpPaths(), expected) << "found by the check, not heard";
    }
}

// A budget smaller than the tree goes to the folders nearest the root, whatever order the scan listed them
// in: the scan lists one first-level folder's deep subtree before the next first-level folder. Only the
// folders within the budget are reported; the watches beyond it are not taken.
TEST(FileWatcher, TheWatchBudgetGoesBreadthFirstFromTheRoot) {
    test::TempDir dir;
    const std::string root = dir.mkdir("tree");
    for (int i = 0; i < 6; ++i)
        dir.mkdir("tree/d" + std::to_string(i) + "/x/y/z");
    const auto divide = scanOneByOne(root, [](const std::string&) {});
    for (int i = 0; i < 6; ++i) {
        dir.write("tree/d" + std::to_string(i) + "/late", 10);
        dir.write("tree/d" + std::to_string(i) + "/x/y/late", 10);
    }
    Collector seen;
    testing::internal::CaptureStderr();
    FileWatcher watcher(root, 20ms, seen.handler(), 10);
    start(watcher, divide);
    const bool walked = eventually([&] { return watcher.followsAll(); });
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(walked);
    EXPECT_EQ(watcher.limit(), FileWatcher::Limit::budget);
    EXPECT_NE(said.find("the watch budget of 10 is used up"), std::string::npos) << said;
    EXPECT_EQ(watcher.watchCount(), 10u);
    // The root, the six first-level folders and three of their sub-folders; in the kernel too.
    std::set<uint64_t> nearest;
    for (const std::string folder : {"", "/d0", "/d1", "/d2", "/d3", "/d4", "/d5"}) {
        struct stat st {};
        ASSERT_EQ(stat((root + folder).c_str(), &st), 0);
        nearest.insert(st.st_ino);
    }
    const std::set<uint64_t> watched = test::watchedInodes();
    EXPECT_EQ(watched.size(), 10u);
    EXPECT_TRUE(std::includes(watched.begin(), watched.end(), nearest.begin(), nearest.end()));
    std::set<std::string> firstLevel;
    for (int i = 0; i < 6; ++i)
        firstLevel.insert(root + "/d" + std::to_string(i));
    seen.waitForQuiet(200ms);
    EXPECT_EQ(seen.paths(), firstLevel) << "the folders within the budget, and none beyond it";
}

// Two folders exchanged by one rename, while the watcher follows them: each keeps its watch under its new
// name, and later changes in either are reported there.
TEST(FileWatcher, FollowsFoldersExchangedInOneRename) {
    const struct {
        const char* what;
        const char* a;
        const char* b;
    } cases[] = {{"in one folder", "p/a", "p/b"},
                 {"across folders", "p/a", "q/b"},
                 {"one inside the other's sibling", "a", "q/b"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string root = dir.mkdir("tree");
        dir.mkdir(std::string("tree/") + c.a + "/inner-a");
        dir.mkdir(std::string("tree/") + c.b + "/inner-b");
        dir.mkdir("tree/p");
        dir.mkdir("tree/q");
        Collector seen;
        FileWatcher watcher(root, 20ms, seen.handler());
        start(watcher);
        ASSERT_TRUE(eventually([&] { return watcher.followsAll(); }));
        const size_t count = watcher.watchCount();
        const std::string a = root + "/" + c.a, b = root + "/" + c.b;
        // Exchanged, and a file made in each right after, so that all comes in one read.
        ASSERT_EQ(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);
        dir.write(std::string("tree/") + c.a + "/inner-b/now", 1);
        seen.waitForQuiet(200ms);
        EXPECT_EQ(watcher.watchCount(), count);
        seen.clear();
        dir.write(std::string("tree/") + c.a + "/later", 1);
        dir.write(std::string("tree/") + c.b + "/later", 1);
        dir.write(std::string("tree/") + c.b + "/inner-a/later", 1);
        EXPECT_EQ(seen.waitForAll({a, b, b + "/inner-a"}), std::set<std::string>{});
        EXPECT_EQ(watcher.watchCount(), count);
    }
}

// Exchanges while the first walk runs: many a folder is watched when its parent is listed and listed later,
// so the exchange's events often come after a listing that already shows it, and are applied once more.
// Every folder keeps its watch all the same, under its path.
TEST(FileWatcher, ExchangesDuringTheFirstWalkKeepEveryWatch) {
    test::TempDir dir;
    const fs::path root = dir.mkdir("tree");
    constexpr int pairs = 300;
    for (int i = 0; i < pairs; ++i)
        for (const char* name : {"/a/x", "/b/y"})
            dir.mkdir("tree/d" + std::to_string(i) + name);
    Collector seen;
    FileWatcher watcher(root, 20ms, seen.handler());
    start(watcher);
    std::mt19937 random(7);
    std::vector<int> order(pairs);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    for (const int i : order) {
        const std::string d = root.string() + "/d" + std::to_string(i);
        ASSERT_EQ(renameat2(AT_FDCWD, (d + "/a").c_str(), AT_FDCWD, (d + "/b").c_str(), RENAME_EXCHANGE), 0);
    }
    ASSERT_TRUE(eventually([&] { return watcher.followsAll(); }));
    seen.waitForQuiet(300ms);
    expectFollowsTree(root, watcher, seen);
}

// A mount makes no inotify event: the mount table tells. The folder covered is no longer followed, the one
// uncovered is followed again and reported whole, and the folder holding the mount point is reported both
// times. The mount comes while the watcher's first walk may still run: none is missed in between.
TEST(FileWatcher, FollowsAMountAndAnUnmountBelowTheRoot) {
    test::TempDir dir;
    const std::string root = dir.mkdir("tree");
    dir.mkdir("tree/a/sub");
    dir.write("tree/a/f", 10);
    Collector seen;
    FileWatcher watcher(root, 50ms, seen.handler());
    start(watcher);
    std::optional<test::ScopedTmpfs> tmpfs(std::in_place, root + "/a");
    if (!tmpfs->mounted()) GTEST_SKIP() << tmpfs->failure();
    EXPECT_TRUE(seen.waitFor(root, false)) << "the folder that holds the mount point";
    EXPECT_TRUE(eventually([&] { return watcher.watchCount() == 1; })) << watcher.watchCount();
    seen.clear();
    tmpfs.reset();
    EXPECT_TRUE(seen.waitFor(root, false));
    EXPECT_TRUE(seen.waitFor(root + "/a", true)) << "what the unmount uncovered was not followed";
    EXPECT_TRUE(eventually([&] { return watcher.watchCount() == 3; })) << watcher.watchCount();
    seen.clear();
    dir.write("tree/a/sub/new", 5);
    EXPECT_TRUE(seen.waitFor(root + "/a/sub", false));
}
