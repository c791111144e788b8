#include "model/LiveUpdater.h"
#include "SystemFixtures.h"
#include "TestSupport.h"
#include "delete/ObjectStamp.h"
#include "fakes/EventWait.h"
#include "fakes/ModelHarness.h"
#include "model/PreferenceKeys.h"
#include "model/WatchingLiveUpdaterFactory.h"
#include "platform/BackgroundPool.h"
#include "platform/Log.h"
#include "platform/linux/EngineItemDeleter.h"
#include "report/ReportModel.h"
#include "scan/DiskScanner.h"
#include "tree/FileTree.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

using namespace hv;
using namespace std::chrono_literals;
using hv::test::Spec;

namespace {

/// A watch the test feeds by hand.
class FakeWatch final : public LiveWatch {
public:
    explicit FakeWatch(FileWatcher::Handler h) : handler(std::move(h)) {}
    void stop() override {
        if (stopped) *stopped = true;
    }
    [[nodiscard]] FileWatcher::Limit limit() const override { return currentLimit; }
    [[nodiscard]] size_t watchCount() const override { return 0; }
    [[nodiscard]] bool followsAll() const override { return walked; }

    FileWatcher::Handler handler;
    bool walked = true;      ///< the first walk has ended
    bool* stopped = nullptr; ///< set on stop(); outlives the watch (the updater drops it when stopping)
    FileWatcher::Limit currentLimit = FileWatcher::Limit::none;
};

std::unique_ptr<FileTree> scanFolder(const std::string& path) {
    return DiskScanner(path, ScanOptions({.workerCount = 2})).run();
}

/// Every attached, not removed node below the root by path: size, descendants, folder or not.
std::map<std::string, std::tuple<uint64_t, uint64_t, bool>> contents(const FileTree& tree) {
    std::map<std::string, std::tuple<uint64_t, uint64_t, bool>> out;
    std::vector<std::pair<NodeRef, std::string>> stack{{tree.root(), ""}};
    while (!stack.empty()) {
        auto [ref, path] = stack.back();
        stack.pop_back();
        out[path] = {tree.size(ref), tree.descendantCount(ref), tree.isDirectory(ref)};
        for (NodeRef c : tree.children(ref))
            if (!tree.flags(c).contains(NodeFlags::removed)) stack.emplace_back(c, path + "/" + tree.name(c));
    }
    return out;
}

class Live : public ::testing::Test {
protected:
    Live() { model = h.make(); }
    ~Live() override {
        updater.reset();
        BackgroundPool::shared().waitForDone();
        BackgroundPool::interactive().waitForDone();
        QCoreApplication::processEvents();
    }

    /// A scanned folder source over `tree` (listed, so that it can have a report model).
    void show(std::shared_ptr<FileTree> tree) {
        if (!source) {
            source = Source::forFolder(tree->rootPath(), *model->services().icons);
            model->setSources({source});
        }
        source->setState(Source::State::scanned(std::move(tree)));
    }
    void start(bool trace = false) {
        updater = LiveUpdater::make(
            *model, source,
            LiveUpdater::Seams{
                .clock = h.clock,
                .scheduler = h.scheduler,
                .pool = nullptr,
                .makeWatch = realWatch ? LiveWatchMaker{} : fakeMaker(),
                .garbageCount = [this](const FileTree& t) { return garbage.value_or(t.garbageNodeCount()); },
                .trace = trace,
                .listFolder = listFolder,
                .waitedPool = nullptr});
    }
    LiveWatchMaker fakeMaker() {
        return [this](const std::string& root, std::chrono::milliseconds latency,
                      FileWatcher::Handler handler, std::optional<std::chrono::system_clock::time_point>) {
            watchedRoot = root;
            watchLatency = latency;
            auto w = std::make_unique<FakeWatch>(std::move(handler));
            w->currentLimit = limitOfNewWatches;
            ++watchesMade;
            watch = w.get();
            watchStopped = false;
            w->stopped = &watchStopped;
            return w;
        };
    }
    /// Queues changes as the watch would (through its handler and the main thread).
    void changed(std::vector<FileWatcher::Change> changes) {
        watch->handler(std::move(changes));
        QCoreApplication::processEvents();
    }
    /// Lets the armed flush run, its choice and its batch end (within `limitMs`).
    void flushNow(int limitMs = 20'000) {
        h.scheduler->advance(LiveUpdater::flushDelay);
        ASSERT_TRUE(hvtest::processEventsUntil(
            [&] { return !updater->isChoosing() && !updater->isApplying(); }, limitMs));
    }
    std::vector<std::string> batchPaths() const {
        std::vector<std::string> paths;
        for (const RefreshRequest& r : updater->lastBatch())
            paths.push_back(r.path);
        return paths;
    }

    hvtest::ModelHarness h;
    std::unique_ptr<AppModel> model;
    std::shared_ptr<Source> source;
    std::shared_ptr<LiveUpdater> updater;
    FakeWatch* watch = nullptr; ///< the current watch; gone once the updater stops
    int watchesMade = 0;
    /// What a watch says from the moment it is made (Limit::instances: it got no inotify instance).
    FileWatcher::Limit limitOfNewWatches = FileWatcher::Limit::none;
    bool watchStopped = false;
    std::string watchedRoot;
    std::chrono::milliseconds watchLatency{0};
    std::optional<uint64_t> garbage;
    bool realWatch = false;
    decltype(LiveUpdater::Seams::listFolder) listFolder;
};

/// A fixture tree at /r: folders a (one file), m (mount point), o (other volume), gone (in the Waste bin).
std::shared_ptr<FileTree> fixture() {
    return hv::test::buildTree(
        "/r",
        Spec::dir("", {Spec::dir("a", {Spec::file("f", 10)}),
                       Spec::dir("m", {Spec::file("x", 10)}, NodeFlags::mountPoint),
                       Spec::dir("o", {}, NodeFlags::otherVolume),
                       Spec::dir("gone", {Spec::file("x", 10)}, NodeFlags::removed), Spec::file("top", 5)}));
}

TEST(LiveUpdaterRules, RootFormIntervalsAndNodeLookup) {
    const struct {
        std::string path, expected;
    } forms[] = {
        {"/private/tmp/x/a", "/tmp/x/a"},
        {"/private/tmp/x", "/tmp/x"},
        {"/private/tmp/xy", "/private/tmp/xy"},
        {"/elsewhere", "/elsewhere"},
    };
    for (const auto& c : forms)
        EXPECT_EQ(LiveUpdater::toRootForm(c.path, "/tmp/x", "/private/tmp/x"), c.expected) << c.path;
    EXPECT_EQ(LiveUpdater::toRootForm("/private/tmp/x/a", "/tmp/x", "/tmp/x"), "/private/tmp/x/a");

    const struct {
        bool replace;
        uint64_t n;
        std::chrono::seconds expected;
    } intervals[] = {
        {false, 0, 15s},        {false, 1999, 15s},     {false, 2000, 15s},        {false, 5000, 30s},
        {false, 119'999, 885s}, {false, 120'000, 900s}, {true, 0, 120s},           {true, 3999, 120s},
        {true, 4000, 240s},     {true, 16'000, 900s},   {false, UINT64_MAX, 900s},
    };
    for (const auto& c : intervals)
        EXPECT_EQ(LiveUpdater::refreshInterval(c.replace, c.n), c.expected) << c.replace << " " << c.n;

    const std::shared_ptr<FileTree> tree = fixture();
    EXPECT_EQ(LiveUpdater::nodeAtPath("/r", *tree), tree->root());
    EXPECT_EQ(LiveUpdater::nodeAtPath("/r/a/f", *tree), hv::test::at(*tree, "a/f"));
    EXPECT_EQ(LiveUpdater::nodeAtPath("/r//a/", *tree), hv::test::at(*tree, "a"));
    EXPECT_EQ(LiveUpdater::nodeAtPath("/r/a/missing", *tree), std::nullopt);
    EXPECT_EQ(LiveUpdater::nodeAtPath("/ra", *tree), std::nullopt);
    const std::shared_ptr<FileTree> slash = hv::test::buildTree("/", Spec::dir("", {Spec::dir("usr", {})}));
    EXPECT_EQ(LiveUpdater::nodeAtPath("/usr", *slash), hv::test::at(*slash, "usr"));
}

TEST_F(Live, WatchesTheSourceIdAndQueuesCanonicalPathsInTheRootsForm) {
    hv::test::TempDir dir;
    const std::string real = dir.path().string() + "/real";
    const std::string link = dir.path().string() + "/link";
    std::filesystem::create_directory(real);
    std::filesystem::create_directory_symlink(real, link);
    show(hv::test::buildTree(link, Spec::dir("", {Spec::dir("a", {})})));
    start();
    EXPECT_EQ(watchedRoot, link);
    EXPECT_EQ(watchLatency, 1500ms);
    EXPECT_EQ(updater->canonicalRoot(), real);

    changed({{real + "/a", false}, {real, false}, {real + "x", false}});
    EXPECT_EQ(updater->pending(),
              (std::map<std::string, bool>{{link + "/a", false}, {link, false}, {real + "x", false}}));
    flushNow();
    EXPECT_EQ(batchPaths(), (std::vector<std::string>{link, link + "/a"}))
        << "the sibling prefix is not below the root";
    EXPECT_TRUE(updater->pending().empty());
}

TEST_F(Live, RecursiveMarksMergeAndOnlyAnEmptyFlushArmsNothingMore) {
    show(fixture());
    start();
    EXPECT_FALSE(updater->isFlushArmed());
    changed({{"/r/a", false}, {"/r/a", true}, {"/r/a", false}, {"/r", false}});
    EXPECT_EQ(updater->pending(), (std::map<std::string, bool>{{"/r", false}, {"/r/a", true}}));
    EXPECT_TRUE(updater->isFlushArmed());
    const uint64_t scheduled = h.scheduler->scheduledCount();
    changed({{"/r/a", false}});
    EXPECT_EQ(h.scheduler->scheduledCount(), scheduled) << "changes wait for the armed flush";
}

TEST_F(Live, NearestFolderWalkDropsMountPointsOtherVolumesRemovedAndOutsidePaths) {
    const struct {
        std::string changed;
        std::vector<std::string> batch;
    } cases[] = {
        {"/r/a/f", {"/r/a"}},          // a file: its folder
        {"/r/a/new/deeper", {"/r/a"}}, // a folder the tree does not have yet: its deepest known ancestor
        {"/r/top", {"/r"}},
        {"/r", {"/r"}},
        {"/r/m", {}},
        {"/r/m/x", {}},
        {"/r/o/y", {}},
        {"/r/gone/x", {}},
        {"/rx/a", {}},
        {"/", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changed);
        source.reset();
        show(fixture());
        start();
        changed({{c.changed, false}});
        flushNow();
        EXPECT_EQ(batchPaths(), c.batch);
        EXPECT_TRUE(updater->pending().empty());
    }
}

TEST_F(Live, TwoPathsOfOneFolderGiveOneRequestInTheModeOfTheFirst) {
    show(fixture());
    start();
    changed({{"/r/a", true}, {"/r/a/f", false}, {"/r/a/new", true}});
    flushNow();
    ASSERT_EQ(updater->lastBatch().size(), 1u);
    EXPECT_TRUE(updater->lastBatch()[0].replace);
    EXPECT_TRUE(updater->lastBatch()[0].knownNames.empty());
    EXPECT_TRUE(updater->pending().empty());

    source.reset();
    show(fixture());
    start();
    changed({{"/r/a/f", false}, {"/r/a/x", true}}); // both walk to /r/a; "/r/a/f" sorts first
    flushNow();
    ASSERT_EQ(updater->lastBatch().size(), 1u);
    EXPECT_FALSE(updater->lastBatch()[0].replace);
    ASSERT_EQ(updater->lastBatch()[0].knownNames.size(), 1u);
    EXPECT_EQ(updater->lastBatch()[0].knownNames.begin()->first, "f");
}

TEST_F(Live, ReplaceModeUpTo200000Descendants) {
    for (const size_t files : {200'000u, 200'001u}) {
        SCOPED_TRACE(files);
        std::vector<Spec> many;
        many.reserve(files);
        for (size_t i = 0; i < files; ++i)
            many.push_back(Spec::file("f" + std::to_string(i), 1));
        source.reset();
        show(hv::test::buildTree("/r", Spec::dir("", {Spec::dir("big", std::move(many))})));
        start();
        changed({{"/r/big", true}});
        flushNow();
        ASSERT_EQ(updater->lastBatch().size(), 1u);
        EXPECT_EQ(updater->lastBatch()[0].replace, files == 200'000);
        EXPECT_EQ(updater->lastBatch()[0].knownNames.size(), files == 200'000 ? 0 : files);
    }
}

TEST_F(Live, AChangeSoonAfterARefreshIsDeferredUntilItsIntervalHasPassed) {
    show(fixture());
    start();
    changed({{"/r/a", false}});
    flushNow(); // t = 2 s: refreshed
    EXPECT_EQ(batchPaths(), std::vector<std::string>{"/r/a"});
    h.scheduler->advance(3s);
    changed({{"/r/a/f", false}});
    flushNow(); // t = 7 s: deferred
    EXPECT_EQ(updater->pending(), (std::map<std::string, bool>{{"/r/a/f", false}}));
    EXPECT_TRUE(updater->isFlushArmed()) << "deferred paths come back every 2 s";
    for (int i = 0; i < 3; ++i) {
        flushNow(); // t = 9, 11, 13 s: still deferred
        EXPECT_EQ(updater->pending().size(), 1u);
    }
    flushNow(); // t = 15 s: 13 s after the first refresh, still deferred
    EXPECT_EQ(updater->pending().size(), 1u);
    flushNow(); // t = 17 s: 15 s have passed
    EXPECT_TRUE(updater->pending().empty());
    EXPECT_FALSE(updater->isFlushArmed());
    EXPECT_EQ(updater->appliedBatches(), 2u);
}

// The watch's catch-up with the scan (a folder that changed during it) is refreshed at once, but says nothing
// of how often the folder changes: a write right after it is shown at the next flush, not 15 s later. A
// change heard, alone or with the catch-up, holds the next one back; so does a folder listed whole for the
// catch-up of many folders below it once one of them was heard.
TEST_F(Live, AWriteRightAfterTheScansCatchUpIsNotHeldBack) {
    const auto tree = [] {
        // The root is too large for clone's pending folders to make it listed again whole.
        std::vector<Spec> top;
        for (int i = 0; i < 3000; ++i)
            top.push_back(Spec::file("filler" + std::to_string(i), 1));
        std::vector<Spec> many;
        for (int i = 0; i < 40; ++i)
            many.push_back(Spec::dir("d" + std::to_string(i), {Spec::file("f", 10)}));
        top.push_back(Spec::dir("a", {Spec::file("f", 10)}));
        top.push_back(Spec::dir("clone", std::move(many)));
        return hv::test::buildTree("/r", Spec::dir("", std::move(top)));
    };
    const auto caughtUp = [](std::string path) {
        return FileWatcher::Change{std::move(path), false, {}, true};
    };
    std::vector<FileWatcher::Change> clone, cloneOneHeard;
    for (int i = 0; i < 40; ++i) {
        clone.push_back(caughtUp("/r/clone/d" + std::to_string(i)));
        cloneOneHeard.push_back({"/r/clone/d" + std::to_string(i), false, {}, i != 7});
    }
    const struct {
        const char* name;
        std::vector<FileWatcher::Change> first;
        std::string written; // the folder written to 3 s after the first refresh
        bool heldBack;
    } cases[] = {
        {"the catch-up", {caughtUp("/r/a")}, "/r/a", false},
        {"a change heard", {{"/r/a", false}}, "/r/a", true},
        {"the catch-up and a change heard in one delivery",
         {caughtUp("/r/a"), {"/r/a/f", false}},
         "/r/a",
         true},
        {"the catch-up of a subtree listed whole", clone, "/r/clone", false},
        {"a subtree listed whole for a change heard", cloneOneHeard, "/r/clone", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source.reset();
        show(tree());
        start();
        changed(c.first);
        flushNow();
        ASSERT_EQ(batchPaths().front(), c.written);
        h.scheduler->advance(3s);
        changed({{c.written, false}});
        flushNow();
        EXPECT_EQ(updater->pending().contains(c.written), c.heldBack);
        if (!c.heldBack) {
            EXPECT_EQ(batchPaths(), std::vector<std::string>{c.written});
        }
    }
}

// What the watch's check against the scan found is the scan's own catch-up: chosen at once, in batches back
// to back, with no gathering (the fake scheduler never advances here); a change heard still waits for it.
TEST_F(Live, TheScansCatchUpIsRefreshedWithoutTheGathering) {
    const auto tree = [] {
        // Each folder holds enough that the root is too large to be listed again whole for them.
        std::vector<Spec> files;
        for (int i = 0; i < 64; ++i)
            files.push_back(Spec::file("f" + std::to_string(i), 1));
        std::vector<Spec> folders;
        for (int i = 0; i < 301; ++i)
            folders.push_back(Spec::dir("d" + std::to_string(i), std::vector<Spec>(files)));
        return hv::test::buildTree("/r", Spec::dir("", std::move(folders)));
    };
    const auto caughtUp = [](int i) {
        return FileWatcher::Change{"/r/d" + std::to_string(i), false, {}, true};
    };
    std::vector<FileWatcher::Change> beyondABatch;
    for (int i = 0; i < 301; ++i)
        beyondABatch.push_back(caughtUp(i));
    const struct {
        const char* name;
        std::vector<FileWatcher::Change> changes;
        uint64_t batches; // applied before the gathering ends
        std::map<std::string, bool> pending;
    } cases[] = {
        {"the catch-up", {caughtUp(1)}, 1, {}},
        {"a change heard", {{"/r/d1", false}}, 0, {{"/r/d1", false}}},
        {"the catch-up beside a change heard", {caughtUp(1), {"/r/d2", false}}, 1, {{"/r/d2", false}}},
        {"the catch-up and a change heard in one folder",
         {caughtUp(1), {"/r/d1", false}},
         0,
         {{"/r/d1", false}}},
        {"a catch-up beyond a batch's limit", beyondABatch, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source.reset();
        show(tree());
        start();
        changed(c.changes);
        ASSERT_TRUE(hvtest::processEventsUntil([&] {
            return updater->appliedBatches() == c.batches && !updater->isChoosing() && !updater->isApplying();
        }));
        BackgroundPool::shared().waitForDone();
        BackgroundPool::interactive().waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(updater->appliedBatches(), c.batches);
        EXPECT_EQ(updater->pending(), c.pending);
        if (c.pending.empty()) continue;
        flushNow();
        EXPECT_TRUE(updater->pending().empty()) << "the gathering takes what was heard";
    }
}

TEST_F(Live, ABatchHoldsAt300FoldersAndTheRestStaysPending) {
    // Each folder holds enough that the root is too large to be listed again whole for them.
    std::vector<Spec> files;
    for (int i = 0; i < 64; ++i)
        files.push_back(Spec::file("f" + std::to_string(i), 1));
    std::vector<Spec> folders;
    for (int i = 0; i < 301; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "d%03d", i);
        folders.push_back(Spec::dir(name, std::vector<Spec>(files)));
    }
    show(hv::test::buildTree("/r", Spec::dir("", std::move(folders))));
    start();
    std::vector<FileWatcher::Change> changes;
    for (int i = 0; i < 301; ++i) {
        char path[16];
        std::snprintf(path, sizeof path, "/r/d%03d", i);
        changes.push_back({path, i == 300});
    }
    changed(changes);
    flushNow();
    EXPECT_EQ(updater->lastBatch().size(), 300u);
    EXPECT_EQ(updater->pending(), (std::map<std::string, bool>{{"/r/d300", true}}));
    EXPECT_TRUE(updater->isFlushArmed());
    flushNow();
    EXPECT_EQ(batchPaths(), std::vector<std::string>{"/r/d300"});
    EXPECT_TRUE(updater->lastBatch()[0].replace);
    EXPECT_TRUE(updater->pending().empty());
}

// A clone-like backlog below folders the tree lacks, in a root of 40,000 entries, some of it held back by
// the throttle: no main-thread step of the updater may stall the window, however often it flushes.
TEST_F(Live, ABacklogBelowMissingFoldersOfAWideRootKeepsEveryStepShort) {
    std::vector<Spec> wide;
    for (int i = 0; i < 40'000; ++i)
        wide.push_back(Spec::file("f" + std::to_string(i), 1));
    wide.push_back(Spec::dir("busy", {Spec::file("x", 1)}));
    show(hv::test::buildTree("/r", Spec::dir("", std::move(wide))));
    start();
    changed({{"/r/busy", false}});
    flushNow(); // busy is refreshed now, and held back for its interval after
    std::vector<FileWatcher::Change> changes;
    for (int i = 0; i < 20'000; ++i) {
        changes.push_back({"/r/clone/d" + std::to_string(i % 500) + "/sub" + std::to_string(i), false});
        changes.push_back({"/r/busy/n" + std::to_string(i), false});
    }
    changed(changes);
    std::chrono::nanoseconds longest{0};
    for (int flush = 0; flush < 4; ++flush) {
        const auto before = std::chrono::steady_clock::now();
        h.scheduler->advance(LiveUpdater::flushDelay);
        longest = std::max<std::chrono::nanoseconds>(longest, std::chrono::steady_clock::now() - before);
        ASSERT_TRUE(
            hvtest::processEventsUntil([&] { return !updater->isChoosing() && !updater->isApplying(); }));
    }
    longest = std::max(longest, updater->longestStep());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Before, each flush took seconds here; a sanitizer's own cost says nothing about that, nor does a
    // step that waited for a CPU beside the other tests.
    EXPECT_LT(longest, 500ms) << "a step of the updater held the main thread";
#endif
    EXPECT_FALSE(updater->pending().contains("/r/clone/d1/sub1")) << "the root was refreshed for it";
    EXPECT_TRUE(updater->pending().contains("/r/busy/n7")) << "busy is still held back";
}

TEST_F(Live, PathsBelowAFolderListedAgainWholeGoWithIt) {
    std::vector<Spec> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(Spec::dir("d" + std::to_string(i), {Spec::file("f", 10)}));
    const auto tree = [&] {
        // The root is too large for its 40 pending folders to make it listed again whole.
        std::vector<Spec> top(3000, Spec::file("filler", 1));
        for (size_t i = 0; i < top.size(); ++i)
            top[i] = Spec::file("filler" + std::to_string(i), 1);
        top.push_back(Spec::dir("a", {Spec::dir("b", {Spec::dir("c", {})})}));
        top.push_back(Spec::dir("clone", std::vector<Spec>(many)));
        top.push_back(Spec::dir("quiet", {}));
        return hv::test::buildTree("/r", Spec::dir("", std::move(top)));
    };
    struct Case {
        const char* name;
        std::vector<FileWatcher::Change> changes;
        std::vector<std::pair<std::string, bool>> batch; // path, replace
    } cases[] = {
        {"below a recursive change",
         {{"/r/a/b", false}, {"/r/a", true}, {"/r/a/b/c", true}, {"/r/quiet", false}},
         {{"/r/a", true}, {"/r/quiet", false}}},
        {"many folders of one small subtree", {}, {{"/r/clone", true}}},
        {"a few folders stay apart",
         {{"/r/clone/d1", false}, {"/r/clone/d2", false}},
         {{"/r/clone/d1", false}, {"/r/clone/d2", false}}},
    };
    for (int i = 0; i < 40; ++i)
        cases[1].changes.push_back({"/r/clone/d" + std::to_string(i), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source.reset();
        show(tree());
        start();
        changed(c.changes);
        flushNow();
        std::vector<std::pair<std::string, bool>> batch;
        for (const RefreshRequest& r : updater->lastBatch())
            batch.emplace_back(r.path, r.replace);
        EXPECT_EQ(batch, c.batch);
        EXPECT_TRUE(updater->pending().empty());
    }
}

/// A real folder, scanned, for the tests that apply results.
class LiveOnDisk : public Live {
protected:
    LiveOnDisk() {
        root = dir.path().string() + "/data";
        std::filesystem::create_directories(root + "/keep");
        std::filesystem::create_directories(root + "/olddir");
        write(root + "/keep/grow.bin", 4096);
        write(root + "/keep/gone.bin", 8192);
        write(root + "/olddir/x.bin", 4096);
    }
    static void write(const std::string& path, size_t bytes, bool append = false) {
        std::ofstream(path, append ? std::ios::app : std::ios::trunc) << std::string(bytes, 'x');
    }
    /// A scan of the folder, stamped as a scan is with the moment it started.
    void showScan() {
        const std::chrono::system_clock::time_point started = ObjectStamp::birthDivide();
        show(scanFolder(root));
        source->setRecordedSince(started);
    }
    /// Waits for the real watcher's first walk to end with its 3 folders watched: what changes from then on
    /// is heard and gathered (what is heard during the walk goes out with its own findings).
    [[nodiscard]] bool followingAll() {
        return hvtest::processEventsUntil(
            [&] { return updater->watch()->watchCount() == 3 && updater->watch()->followsAll(); });
    }

    hv::test::TempDir dir;
    std::string root;
};

TEST_F(LiveOnDisk, GarbageAbove20MillionPausesWithALineAndANotice) {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    setLogCapture([&](const std::string& line) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    });
    for (const uint64_t count : {20'000'000ull, 20'000'001ull}) {
        SCOPED_TRACE(count);
        source.reset();
        showScan();
        ReportModel& report = dynamic_cast<ReportModel&>(*model->reportModel(source));
        start();
        garbage = count;
        write(root + "/new.bin", 100);
        changed({{root, false}});
        flushNow();
        EXPECT_EQ(updater->appliedBatches(), 1u);
        const bool paused = count > 20'000'000;
        EXPECT_EQ(updater->isWatching(), !paused);
        EXPECT_EQ(watchStopped, paused);
        EXPECT_EQ(report.notice().has_value(), paused);
        if (paused) {
            EXPECT_EQ(*report.notice(), "Live updates paused to save memory. Rescan to resume them.");
        }
        std::lock_guard lock(linesMutex);
        const auto pauseLine = std::find(lines.begin(), lines.end(),
                                         "HV live: pausing live updates for " + root +
                                             " (20000001 replaced nodes in memory); a rescan resumes them");
        EXPECT_EQ(pauseLine != lines.end(), paused) << "written without tracing";
        const auto& crumbs = h.errors->breadcrumbs;
        EXPECT_EQ(std::count(crumbs.begin(), crumbs.end(), "Live updates paused: 20000001 replaced nodes"),
                  paused ? 1 : 0);
    }
    setLogCapture({});
}

TEST_F(LiveOnDisk, AppliedRefreshIsSaved30SecondsLater) {
    showScan();
    start();
    write(root + "/new.bin", 100);
    changed({{root, false}});
    flushNow();
    ASSERT_EQ(updater->appliedBatches(), 1u);
    EXPECT_TRUE(updater->isPersistArmed());
    EXPECT_FALSE(source->savedInfo().has_value());
    h.scheduler->advance(29s);
    EXPECT_FALSE(source->savedInfo().has_value());
    h.scheduler->advance(1s);
    EXPECT_FALSE(updater->isPersistArmed());
    ASSERT_TRUE(source->savedInfo().has_value()) << "the save was asked for";
    EXPECT_EQ(source->savedInfo()->totalBytes, source->state().tree()->size(source->state().tree()->root()));
}

// A file a refresh brought in goes into the Waste bin before the refresh's save: the saved scan then holds
// the file together with the bin that names it, not a description ahead of its archive.
TEST_F(LiveOnDisk, ABinChangeAfterARefreshSavesTheArchiveWithTheBin) {
    showScan();
    ReportModel& report = dynamic_cast<ReportModel&>(*model->reportModel(source));
    const auto savesEnd = [&] {
        bool done = false;
        model->waitForSave(root, [&] { done = true; });
        return hvtest::processEventsUntil([&] { return done; });
    };
    model->saveScan(source);
    ASSERT_TRUE(savesEnd());
    start();
    model->updaters()[root] = updater;
    write(root + "/late.bin", 4096);
    changed({{root, false}});
    flushNow();
    ASSERT_TRUE(updater->isPersistArmed());
    report.collect(*source->state().tree()->lookup({"late.bin"}));
    EXPECT_FALSE(updater->isPersistArmed()) << "the held-back save ran at once";
    ASSERT_TRUE(savesEnd());
    const std::optional<SavedScanInfo> info = model->store().info(root);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->collectedPaths, std::vector<std::string>{root + "/late.bin"});
    EXPECT_TRUE(model->store().loadTree(root)->lookup({"late.bin"}));
}

// A change the throttle holds back when the app quits: the save made for the quit must hold it.
TEST_F(LiveOnDisk, TheQuitSavesAChangeTheThrottleHeldBack) {
    showScan();
    model->saveScan(source);
    start();
    model->updaters()[root] = updater;
    write(root + "/keep/grow.bin", 1 << 20, /*append=*/true);
    changed({{root + "/keep", false}});
    flushNow();
    h.scheduler->advance(3s);
    write(root + "/keep/grow.bin", 5 << 20, /*append=*/true);
    changed({{root + "/keep", false}});
    flushNow();
    ASSERT_FALSE(updater->pending().empty()) << "the second change is held back";
    std::optional<bool> saved;
    model->saveBeforeQuit(3s, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return saved.has_value(); }));
    EXPECT_TRUE(*saved);
    const std::unique_ptr<FileTree> kept = model->store().loadTree(root);
    ASSERT_TRUE(kept);
    EXPECT_EQ(contents(*kept), contents(*scanFolder(root)));
}

// The live updater of a scanned tree follows the disk from the scan's start: what changed after a folder's
// listing, before the tree was shown, is reported once the watch is up, and refreshed without the gathering
// (the fake scheduler never advances here). A tree read from a saved scan is followed from now on.
TEST_F(LiveOnDisk, TheUpdaterOfAScannedTreeHearsWhatChangedDuringTheScan) {
    std::mutex reportedMutex;
    std::set<std::string> reported;
    WatchingLiveUpdaterFactory factory([&](const std::string& r, std::chrono::milliseconds latency,
                                           FileWatcher::Handler handler,
                                           std::optional<std::chrono::system_clock::time_point> since) {
        return makeInotifyWatch(
            r, latency,
            [&, handler = std::move(handler)](std::vector<FileWatcher::Change> changes) {
                {
                    std::lock_guard lock(reportedMutex);
                    for (const FileWatcher::Change& change : changes)
                        reported.insert(change.path);
                }
                handler(std::move(changes));
            },
            since);
    });
    const auto wasReported = [&](const std::string& path) {
        std::lock_guard lock(reportedMutex);
        return reported.contains(path);
    };
    struct Case {
        const char* name;
        bool fromSavedScan;
        bool checked; ///< saved before what changed during its scan was found
    };
    for (const Case c : {Case{"scanned", false, false}, Case{"from a saved scan", true, false},
                         Case{"from a scan saved before the walk ended", true, true}}) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(reportedMutex);
            reported.clear();
        }
        const bool unheard = c.fromSavedScan && !c.checked;
        const auto started = ObjectStamp::birthDivide();
        std::shared_ptr<FileTree> tree = DiskScanner(root, ScanOptions({.workerCount = 2})).run();
        write(root + "/olddir/after-listing.bin", 4096, /*append=*/true);
        const auto onDisk = contents(*scanFolder(root));
        show(std::move(tree));
        source->setRecordedSince(started);
        source->setFromSavedScan(c.fromSavedScan);
        source->setCheckSince(c.checked ? std::optional(started) : std::nullopt);
        const auto made = std::dynamic_pointer_cast<LiveUpdater>(factory.make(*model, source));
        ASSERT_TRUE(made);
        ASSERT_TRUE(hvtest::processEventsUntil([&] { return made->watch()->watchCount() == 3; }));
        if (unheard) {
            (void)hvtest::processEventsUntil([] { return false; }, 300);
            EXPECT_FALSE(wasReported(root + "/olddir"));
            EXPECT_NE(contents(*source->state().tree()), onDisk);
        } else {
            EXPECT_TRUE(hvtest::processEventsUntil([&] { return wasReported(root + "/olddir"); }))
                << "the change made before the tree was shown was lost";
            EXPECT_TRUE(hvtest::processEventsUntil([&] {
                return !made->isChoosing() && !made->isApplying() &&
                       contents(*source->state().tree()) == onDisk;
            })) << "the catch-up waited for the gathering";
            EXPECT_FALSE(wasReported(root + "/keep")) << "nothing changed there";
        }
        made->stop();
    }
}

// The app quits while the watch's first walk runs: what changed during the scan is not yet in the tree, so
// the saved scan asks its next opening to check every folder since the scan began (see the test above); once
// the walk has ended, a save clears that.
TEST_F(LiveOnDisk, ASaveBeforeTheFirstWalkEndedSaysFromWhenToCheck) {
    const auto savesEnd = [&] {
        bool done = false;
        model->waitForSave(root, [&] { done = true; });
        return hvtest::processEventsUntil([&] { return done; });
    };
    for (const bool walked : {false, true}) {
        SCOPED_TRACE(walked ? "walked" : "quit during the walk");
        model = h.make();
        source.reset();
        showScan();
        start();
        watch->walked = walked;
        model->updaters()[root] = updater;
        model->saveScan(source);
        // Two checks: the walk's findings have come by the second.
        h.scheduler->advance(2 * LiveUpdater::limitCheckPeriod);
        std::optional<bool> saved;
        model->saveBeforeQuit(3s, [&](bool ok) { saved = ok; });
        ASSERT_TRUE(hvtest::processEventsUntil([&] { return saved.has_value(); }));
        const std::optional<SavedScanInfo> info = model->store().info(root);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->checkSince, walked ? std::nullopt : source->recordedSince());
        updater.reset();
    }
    // The walk ends after a save that lacked it: the next save says nothing is missing.
    model = h.make();
    source.reset();
    showScan();
    start();
    watch->walked = false;
    model->updaters()[root] = updater;
    model->saveScan(source);
    ASSERT_TRUE(savesEnd());
    ASSERT_TRUE(model->store().info(root)->checkSince);
    watch->walked = true;
    h.scheduler->advance(2 * LiveUpdater::limitCheckPeriod);
    ASSERT_TRUE(updater->isPersistArmed());
    h.scheduler->advance(LiveUpdater::persistDelay);
    ASSERT_TRUE(savesEnd());
    EXPECT_EQ(model->store().info(root)->checkSince, std::nullopt);
}

// A folder mounted over and then uncovered again: each refresh of its parent shows what a fresh scan does,
// the listing's mount-point mark deciding, not the mark the tree had.
TEST_F(LiveOnDisk, ARefreshFollowsAMountAndAnUnmountBelowTheRoot) {
    showScan();
    start();
    std::optional<hv::test::ScopedTmpfs> tmpfs(std::in_place, root + "/olddir");
    if (!tmpfs->mounted()) GTEST_SKIP() << tmpfs->failure();
    write(root + "/olddir/on-tmpfs.bin", 4096);
    changed({{root, false}});
    flushNow();
    EXPECT_EQ(contents(*source->state().tree()), contents(*scanFolder(root))) << "mounted";
    tmpfs.reset();
    h.scheduler->advance(LiveUpdater::shallowBaseInterval);
    changed({{root, false}});
    flushNow();
    EXPECT_EQ(contents(*source->state().tree()), contents(*scanFolder(root))) << "unmounted";
}

// The disk keeps changing while the app quits: the quit takes what was reported up to then once, saves it
// and ends; what changes later waits for the next launch, so no refresh keeps the quit or the disk busy.
TEST_F(LiveOnDisk, AQuitOnABusyDiskTakesWhatIsPendingOnceAndEnds) {
    showScan();
    model->saveScan(source);
    realWatch = true;
    start();
    model->updaters()[root] = updater;
    ASSERT_TRUE(followingAll());
    write(root + "/before-quit.bin", 8192);
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return updater->pending().contains(root); }));

    std::atomic<bool> writing = true;
    std::thread writer([&] {
        for (int i = 0; writing; ++i) {
            write(root + "/keep/grow.bin", 4096, /*append=*/true);
            write(root + "/olddir/n" + std::to_string(i % 50), 4096);
            std::this_thread::sleep_for(2ms);
        }
    });
    // The app's own time goes on as the quit waits: armed flushes and saves come due. It runs slower than the
    // real clock, so only real time can hold the quit to its bound.
    const auto runFor = [&](auto done, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents();
            h.scheduler->advance(5ms);
            std::this_thread::sleep_for(5ms);
        }
        return done();
    };
    // Every CPU busy at the app's own priority, as a desktop under load: work left at low priority starves.
    std::atomic<bool> busy = true;
    std::vector<std::thread> spinners;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
        spinners.emplace_back([&] {
            while (busy.load(std::memory_order_relaxed)) {
            }
        });
    std::optional<bool> saved;
    // What the person waits: real time.
    const auto quitAt = std::chrono::steady_clock::now();
    model->saveBeforeQuit(3s, [&](bool ok) { saved = ok; });
    const bool ended = runFor([&] { return saved.has_value(); }, 20s);
    const auto took = std::chrono::steady_clock::now() - quitAt;
    busy = false;
    for (std::thread& t : spinners)
        t.join();
    const uint64_t batchesAtQuit = updater->appliedBatches();
    // Long enough on the app's clock for several flushes.
    runFor([] { return false; }, 3000ms);
    writing = false;
    writer.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(*saved);
    EXPECT_LT(took, 3s);
    EXPECT_FALSE(updater->isWatching()) << "changes after the quit wait for the next launch";
    EXPECT_EQ(updater->appliedBatches(), batchesAtQuit) << "nothing is refreshed after the quit's batch";
    const std::unique_ptr<FileTree> kept = model->store().loadTree(root);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->lookup({"before-quit.bin"})) << "what was reported before the quit is saved";
}

// The quit's refresh is bounded in real time, whatever a listing does: a folder whose listing is slow is cut
// off, one whose listing never ends is left behind, and the quit saves and ends. What was listed in time is
// applied in whole rename groups; the rest stays in the saved scan as last read, and nothing of it comes in
// after the quit. The app's own clock is never advanced here: only real time can end the quit.
TEST_F(LiveOnDisk, TheQuitsRefreshTakesWhatFitsInRealTimeAndTheQuitEnds) {
    enum class Slow { untilCut, hangs };
    struct Case {
        const char* name;
        Slow slow;
        bool firstApplied; // the folder listed before the slow one
    };
    const Case cases[] = {
        {"a listing slow until it is cut", Slow::untilCut, true},
        {"a listing that never ends", Slow::hangs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root);
        for (const char* folder : {"a", "b", "c", "d"}) {
            std::filesystem::create_directories(root + "/" + folder);
            write(root + "/" + folder + "/f", 4096);
        }
        source.reset();
        showScan();
        const auto before = contents(*source->state().tree());
        // Saved as a scan is: the saved scan the quit may leave as it is.
        model->saveScan(source);
        bool savedScan = false;
        model->waitForSave(root, [&] { savedScan = true; });
        ASSERT_TRUE(hvtest::processEventsUntil([&] { return savedScan; }));
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        listFolder = [&](const RefreshRequest& request, bool startupDisk,
                         const std::map<std::string, uint64_t>& fixed,
                         std::chrono::system_clock::time_point at, ListingCut* cut) {
            if (request.path == root + "/c") {
                if (c.slow == Slow::hangs) released.wait();
                while (cut && !cut->isCut())
                    std::this_thread::sleep_for(1ms);
            }
            return LiveUpdater::refreshFolder(request, startupDisk, fixed, at, cut);
        };
        start();
        model->updaters()[root] = updater;
        // a grows; a file moves from b to d (one rename); c, the slow one, grows. Listed in path order.
        write(root + "/a/new.bin", 8192);
        std::filesystem::rename(root + "/b/f", root + "/d/moved");
        write(root + "/c/new.bin", 8192);
        changed({{root + "/a", false},
                 {root + "/b", false, {5}},
                 {root + "/c", false},
                 {root + "/d", false, {5}}});

        std::optional<bool> saved;
        model->saveBeforeQuit(3s, [&](bool ok) { saved = ok; });
        ASSERT_TRUE(hvtest::processEventsUntil([&] { return saved.has_value(); }, 20'000));
        EXPECT_TRUE(*saved) << "nothing was wrong with the save";
        release.set_value();
        BackgroundPool::interactive().waitForDone();
        QCoreApplication::processEvents();

        auto expected = before;
        if (c.firstApplied) {
            const auto a = contents(*scanFolder(root + "/a"));
            for (const auto& [path, entry] : a)
                expected["/a" + path] = entry;
            std::get<0>(expected[""]) += std::get<0>(a.at("")) - std::get<0>(before.at("/a"));
            std::get<1>(expected[""]) += 1;
        }
        EXPECT_EQ(contents(*source->state().tree()), expected) << "b and d as one, c left as it was";
        const std::unique_ptr<FileTree> kept = model->store().loadTree(root);
        ASSERT_TRUE(kept);
        EXPECT_EQ(contents(*kept), expected);
        model->updaters().clear();
        updater->stop();
    }
}

// One end of a move lies in a folder the throttle holds back (refreshed 3 s before): whichever end the
// batch lists, the tree must neither lose what moved nor count it twice. A write alone stays held back.
TEST_F(LiveOnDisk, AMoveIntoOrOutOfAHeldBackFolderIsNeverCountedTwiceOrNowhere) {
    struct Case {
        const char* name;
        std::function<void()> change;
        uint32_t rename; // the cookie the watch gives the rename's two folders (0: no rename)
        bool heldBack;   // keep waits for its interval
    };
    const Case cases[] = {
        {"a folder moved into it", [&] { std::filesystem::rename(root + "/olddir", root + "/keep/olddir"); },
         7, false},
        {"a file moved out of it",
         [&] { std::filesystem::rename(root + "/keep/grow.bin", root + "/grow.bin"); }, 8, false},
        {"a write in it beside a new file elsewhere",
         [&] {
             write(root + "/keep/gone.bin", 1 << 20, /*append=*/true);
             write(root + "/olddir/new.bin", 4096);
         },
         0, true},
        // Changing beside another folder is no rename: a folder that changes all the time keeps its interval.
        {"a new file in it beside a new file elsewhere",
         [&] {
             write(root + "/keep/new.bin", 4096);
             write(root + "/olddir/new.bin", 4096);
         },
         0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source.reset();
        showScan();
        start();
        changed({{root + "/keep", false}});
        flushNow();
        h.scheduler->advance(3s);
        c.change();
        std::vector<uint32_t> moves;
        if (c.rename) moves.push_back(c.rename);
        changed({{root, false, moves}, {root + "/keep", false, moves}, {root + "/olddir", false}});
        flushNow();
        if (c.heldBack) {
            EXPECT_TRUE(updater->pending().contains(root + "/keep"));
            EXPECT_EQ(contents(*source->state().tree()).count("/keep/new.bin"), 0u);
        } else {
            EXPECT_EQ(contents(*source->state().tree()), contents(*scanFolder(root)));
        }
        // Put back for the next case.
        if (std::filesystem::exists(root + "/keep/olddir"))
            std::filesystem::rename(root + "/keep/olddir", root + "/olddir");
        if (std::filesystem::exists(root + "/grow.bin"))
            std::filesystem::rename(root + "/grow.bin", root + "/keep/grow.bin");
        std::filesystem::remove(root + "/olddir/new.bin");
        std::filesystem::remove(root + "/keep/new.bin");
    }
}

TEST_F(LiveOnDisk, ResultsForAReplacedTreeAreDiscarded) {
    showScan();
    start();
    write(root + "/new.bin", 100);
    changed({{root, false}});
    h.scheduler->advance(LiveUpdater::flushDelay);
    // The choice may take several steps on a busy machine; one pass at a time, so that the batch's result
    // cannot arrive in the same pass that started it.
    while (updater->isChoosing())
        QCoreApplication::processEvents();
    ASSERT_TRUE(updater->isApplying());
    const std::shared_ptr<FileTree> replacement = scanFolder(root);
    const auto before = contents(*replacement);
    show(replacement);
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return !updater->isApplying(); }));
    EXPECT_EQ(updater->appliedBatches(), 0u);
    EXPECT_FALSE(updater->isPersistArmed()) << "no save for discarded results";
    EXPECT_EQ(contents(*replacement), before);
}

TEST_F(LiveOnDisk, WhileTheWasteBinEmptiesChangesWaitSilently) {
    showScan();
    ReportModel& report = dynamic_cast<ReportModel&>(*model->reportModel(source));
    report.collect(*source->state().tree()->lookup({"olddir"}));
    report.startDeletion(DeletionMode::moveToTrash);
    ASSERT_TRUE(report.isDeleting());
    start(/*trace=*/true);
    std::vector<std::string> lines;
    std::mutex linesMutex;
    setLogCapture([&](const std::string& line) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    });
    changed({{root + "/keep", false}});
    {
        std::lock_guard lock(linesMutex);
        lines.clear();
    }
    flushNow();
    EXPECT_TRUE(updater->lastBatch().empty());
    EXPECT_EQ(updater->pending().size(), 1u);
    EXPECT_TRUE(updater->isFlushArmed());
    {
        std::lock_guard lock(linesMutex);
        EXPECT_TRUE(lines.empty()) << lines.front();
    }
    setLogCapture({});
    report.cancelDeletion();
    flushNow();
    EXPECT_EQ(batchPaths(), std::vector<std::string>{root + "/keep"});
}

TEST_F(LiveOnDisk, FoldersArrivingWithContentsCountInTheVisibleChange) {
    // Next to 8 MB of filler, keep (16 KB) is merged into the small items. 2 MB that arrive in keep inside a
    // folder (made there, moved in, or scanned anew by a recursive refresh) must reach the rings: keep gets a
    // segment of its new size.
    write(root + "/filler.bin", 8 << 20);
    std::filesystem::create_directories(root + "/keep/sub");
    write(root + "/keep/sub/s.bin", 4096);
    const std::string outside = dir.path().string() + "/outside";
    std::filesystem::create_directories(outside);
    write(outside + "/o.bin", 2 << 20);
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void()> undo;
        bool recursive;
    };
    const Case cases[] = {
        {"a new folder",
         [&] {
             std::filesystem::create_directories(root + "/keep/new");
             write(root + "/keep/new/n.bin", 2 << 20);
         },
         [&] { std::filesystem::remove_all(root + "/keep/new"); }, false},
        {"a folder moved in", [&] { std::filesystem::rename(outside, root + "/keep/moved"); },
         [&] { std::filesystem::rename(root + "/keep/moved", outside); }, false},
        {"a folder scanned anew", [&] { write(root + "/keep/sub/big.bin", 2 << 20); },
         [&] { std::filesystem::remove(root + "/keep/sub/big.bin"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source.reset();
        showScan();
        const std::shared_ptr<FileTree> tree = source->state().tree();
        ReportModel& report = dynamic_cast<ReportModel&>(*model->reportModel(source));
        ASSERT_FALSE(report.layout().segment(SegmentKey::node(*tree->lookup({"keep"}))));
        start();
        c.change();
        changed({{root + "/keep", c.recursive}});
        flushNow();
        ASSERT_EQ(updater->appliedBatches(), 1u);
        const NodeRef keep = *tree->lookup({"keep"});
        EXPECT_GT(tree->size(keep), uint64_t(2 << 20));
        const auto segment = report.layout().segment(SegmentKey::node(keep));
        EXPECT_TRUE(segment) << "keep is still among the small items";
        if (segment) {
            EXPECT_EQ(segment->size, tree->size(keep));
        }
        c.undo();
    }
}

// Each new folder comes with a tree scanned for it; a batch of hundreds of them (a clone, a build) must not
// hold the window while those trees are freed once they are grafted.
TEST_F(LiveOnDisk, ABatchOfManyNewFoldersKeepsEveryStepShort) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    constexpr int folders = 400;
#else
    // Only the outcome is checked there, and hundreds of scans under a sanitizer take minutes.
    constexpr int folders = 100;
#endif
    for (int i = 0; i < folders; ++i) {
        const std::string folder = root + "/new/d" + std::to_string(i);
        std::filesystem::create_directories(folder);
        write(folder + "/f.o", 100);
    }
    showScan();
    for (int i = 0; i < folders; ++i)
        std::filesystem::rename(root + "/new/d" + std::to_string(i), root + "/d" + std::to_string(i));
    start();
    changed({{root, false}, {root + "/new", false}});
    flushNow(120'000);
    ASSERT_EQ(updater->appliedBatches(), 1u);
    EXPECT_EQ(contents(*source->state().tree()), contents(*scanFolder(root)));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(updater->longestStep(), 50ms) << "a step of the updater held the main thread";
#endif
}

TEST_F(LiveOnDisk, RunningOutOfWatchesShowsANoticeOnTheReport) {
    showScan();
    start();
    ReportModel& report = dynamic_cast<ReportModel&>(*model->reportModel(source));
    h.scheduler->advance(LiveUpdater::limitCheckPeriod);
    EXPECT_FALSE(report.notice().has_value());
    watch->currentLimit = FileWatcher::Limit::system;
    h.scheduler->advance(LiveUpdater::limitCheckPeriod);
    ASSERT_TRUE(report.notice().has_value());
    EXPECT_TRUE(report.notice()->contains(QStringLiteral("fs.inotify.max_user_watches")));
}

// A watch without an inotify instance (other programs hold this user's all) is made again a few times, each
// wait longer, until one gets an instance; the notice names the limit that was reached.
TEST_F(LiveOnDisk, AWatchWithoutAnInstanceIsMadeAgainAndTheNoticeNamesTheInstances) {
    struct Case {
        const char* name;
        int failingWatches; ///< watches made without an instance before one gets it
        int made;           ///< watches made in all once the waits are over
    };
    const Case cases[] = {
        {"the first retry gets one", 1, 2},
        {"the third retry gets one", 3, 4},
        {"none ever does: the retries end", 100, 1 + LiveUpdater::watchRetries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model = h.make();
        source.reset();
        showScan();
        watchesMade = 0;
        limitOfNewWatches = FileWatcher::Limit::instances;
        start();
        ReportModel& report = dynamic_cast<ReportModel&>(*model->reportModel(source));
        h.scheduler->advance(LiveUpdater::limitCheckPeriod);
        ASSERT_TRUE(report.notice().has_value());
        EXPECT_TRUE(report.notice()->contains(QStringLiteral("fs.inotify.max_user_instances")))
            << report.notice()->toStdString();
        EXPECT_FALSE(report.notice()->contains(QStringLiteral("max_user_watches")));
        // Far longer than every wait together.
        for (int step = 0; step < 200; ++step) {
            if (watchesMade >= c.failingWatches) limitOfNewWatches = FileWatcher::Limit::none;
            h.scheduler->advance(LiveUpdater::limitCheckPeriod);
        }
        EXPECT_EQ(watchesMade, c.made);
        EXPECT_EQ(watch->currentLimit,
                  c.made > c.failingWatches ? FileWatcher::Limit::none : FileWatcher::Limit::instances);
        // The one that got an instance follows the disk.
        if (c.made > c.failingWatches) {
            write(root + "/new.bin", 100);
            changed({{root, false}});
            flushNow();
            EXPECT_EQ(batchPaths(), std::vector<std::string>{root});
        }
        updater.reset();
        limitOfNewWatches = FileWatcher::Limit::none;
    }
}

/// Two sibling folders that swap names, as the watcher may deliver them: the root alone, or with either
/// or both folders, in any order, in one delivery.
class LiveSwap : public Live {
protected:
    LiveSwap() {
        root = dir.path().string() + "/data";
        dir.write("data/alpha/a1.bin", 3'000'000);
        std::filesystem::create_hard_link(root + "/alpha/a1.bin", root + "/alpha/a1-link.bin");
        dir.write("data/alpha/deep/d.bin", 20'000);
        dir.write("data/beta/b.bin", 1'500'000);
    }
    void swap(const std::string& a, const std::string& b) {
        std::filesystem::rename(root + "/" + a, root + "/.swap");
        std::filesystem::rename(root + "/" + b, root + "/" + a);
        std::filesystem::rename(root + "/.swap", root + "/" + b);
    }
    /// Lets every queued change be applied, deferred ones included.
    void settle() {
        flushNow();
        while (!updater->pending().empty() || updater->isFlushArmed()) {
            h.scheduler->advance(900s);
            flushNow();
        }
    }
    /// The tree's folders and files by path, with the inode each records, against a fresh scan's.
    void expectAsFreshScan() {
        const FileTree& tree = *source->state().tree();
        const std::unique_ptr<FileTree> fresh = scanFolder(root);
        EXPECT_EQ(contents(tree), contents(*fresh));
        EXPECT_EQ(inodes(tree), inodes(*fresh));
    }
    static std::map<std::string, uint64_t> inodes(const FileTree& tree) {
        std::map<std::string, uint64_t> out;
        std::vector<std::pair<NodeRef, std::string>> stack{{tree.root(), ""}};
        while (!stack.empty()) {
            auto [ref, path] = stack.back();
            stack.pop_back();
            out[path] = tree.record(ref).inode;
            for (NodeRef c : tree.children(ref))
                stack.emplace_back(c, path + "/" + tree.name(c));
        }
        return out;
    }

    hv::test::TempDir dir;
    std::string root;
};

TEST_F(LiveSwap, ANameThatNowStandsForAnotherFolderIsReplacedWhole) {
    const std::vector<std::vector<std::string>> deliveries = {
        {""}, {"", "/alpha", "/beta"}, {"/beta", "/alpha", ""}, {"/alpha", ""}, {"/.swap", "/beta", ""}};
    for (const auto& delivery : deliveries) {
        SCOPED_TRACE(::testing::PrintToString(delivery));
        source.reset();
        show(scanFolder(root));
        start();
        swap("alpha", "beta");
        std::vector<FileWatcher::Change> changes;
        for (const std::string& path : delivery)
            changes.push_back({root + path, false});
        changed(changes);
        settle();
        expectAsFreshScan();
        // What hovering alpha lists: beta's one file, no longer a1-link.bin and deep.
        const FileTree& tree = *source->state().tree();
        const NodeRef alpha = LiveUpdater::nodeAtPath(root + "/alpha", tree).value();
        std::vector<std::string> names;
        for (const NodeRef child : tree.children(alpha))
            names.push_back(tree.name(child));
        EXPECT_EQ(names, std::vector<std::string>{"b.bin"});
        updater.reset();
        swap("alpha", "beta"); // back as scanned, for the next delivery
    }
}

TEST_F(LiveSwap, AStormOfSwapsOnDiskEndsAsAFreshScanAfterEveryRead) {
    for (int i = 0; i < 6; ++i)
        dir.write("data/f" + std::to_string(i) + "/x" + std::to_string(i) + ".bin",
                  size_t(4096) * (i + 1) * 7);
    show(scanFolder(root));
    start();
    std::vector<std::string> names = {"alpha", "beta", "f0", "f1", "f2", "f3", "f4", "f5"};
    uint64_t state = 12345;
    const auto next = [&](uint64_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) % n;
    };
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        // One read holds several renames, some folders swapped more than once.
        const uint64_t swaps = 1 + next(5);
        for (uint64_t k = 0; k < swaps; ++k) {
            const uint64_t a = next(names.size());
            const uint64_t b = (a + 1 + next(names.size() - 1)) % names.size();
            swap(names[a], names[b]);
        }
        std::vector<FileWatcher::Change> changes{{root, false}};
        if (round % 3 == 1) changes.push_back({root + "/" + names[next(names.size())], false});
        changed(changes);
        settle();
        expectAsFreshScan();
    }
}

/// Folders of hard-linked files on disk: links/h0..h3 (h0 also as links/sub/s.bin), each with a second link
/// other/oN, beside plain/p.bin. A scan counts each object once, by whichever link it meets first.
class LiveLinks : public Live {
protected:
    void makeFixture(const std::string& at) {
        root = at;
        for (int i = 0; i < 4; ++i) {
            const std::string n = std::to_string(i);
            write(root + "/links/h" + n, 40'960 * size_t(i + 1));
            std::filesystem::create_directories(root + "/other");
            std::filesystem::create_hard_link(root + "/links/h" + n, root + "/other/o" + n);
        }
        std::filesystem::create_directories(root + "/links/sub");
        std::filesystem::create_hard_link(root + "/links/h0", root + "/links/sub/s.bin");
        write(root + "/plain/p.bin", 4096);
    }
    static void write(const std::string& path, size_t bytes, bool append = false) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, append ? std::ios::app : std::ios::trunc) << std::string(bytes, 'x');
    }
    /// Lets every queued change be applied, deferred ones included.
    void settle() {
        flushNow();
        while (!updater->pending().empty() || updater->isFlushArmed()) {
            h.scheduler->advance(900s);
            flushNow();
        }
    }
    /// What each object adds to the total (all its links' sizes, by inode), every path's kind and
    /// descendants, and the total: which link of an object counts may differ from a fresh scan, nothing else.
    struct Counted {
        uint64_t total = 0;
        std::map<uint64_t, uint64_t> byObject;
        std::map<std::string, std::pair<uint64_t, bool>> shape;
        friend bool operator==(const Counted&, const Counted&) = default;
        friend void PrintTo(const Counted& c, std::ostream* os) {
            *os << "total " << c.total << ", bytes by inode " << ::testing::PrintToString(c.byObject);
        }
    };
    static Counted counted(const FileTree& tree) {
        Counted out{.total = tree.size(tree.root()), .byObject = {}, .shape = {}};
        std::vector<std::pair<NodeRef, std::string>> stack{{tree.root(), ""}};
        while (!stack.empty()) {
            auto [ref, path] = stack.back();
            stack.pop_back();
            out.shape[path] = {tree.descendantCount(ref), tree.isDirectory(ref)};
            if (!tree.isDirectory(ref)) out.byObject[tree.record(ref).inode] += tree.size(ref);
            for (NodeRef c : tree.children(ref))
                if (!tree.flags(c).contains(NodeFlags::removed))
                    stack.emplace_back(c, path + "/" + tree.name(c));
        }
        return out;
    }

    hv::test::TempDir dir;
    std::string root;
};

// Whatever the order in which refreshes, renames and moves meet the links of one object, it counts once:
// after every step (its deliveries applied one flush after another) the tree counts what a fresh scan does.
TEST_F(LiveLinks, EachObjectCountsOnceWhateverTheOrderOfRefreshes) {
    using Deliveries = std::vector<std::vector<FileWatcher::Change>>;
    struct Step {
        std::function<void(const std::string&)> change;
        Deliveries deliveries; // paths below the root
    };
    namespace fs = std::filesystem;
    const auto rename = [](std::string from, std::string to) {
        return [=](const std::string& r) { fs::rename(r + from, r + to); };
    };
    const auto remove = [](std::string path) {
        return [=](const std::string& r) { fs::remove_all(r + path); };
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a folder of links renamed", {{rename("/links", "/renamed"), {{{"", false}}}}}},
        {"a folder of links renamed, its other links' folder listed first",
         {{rename("/links", "/renamed"), {{{"/other", false}}, {{"", false}}}}}},
        {"renamed there and back, then the other folder renamed into its place",
         {{rename("/links", "/renamed"), {{{"", false}}}},
          {rename("/renamed", "/links"), {{{"", false}}}},
          {[](const std::string& r) {
               fs::rename(r + "/links", r + "/gone");
               fs::rename(r + "/other", r + "/links");
           },
           {{{"", false}}}}}},
        {"a folder with links elsewhere rescanned whole",
         {{[](const std::string&) {}, {{{"/links", true}}}}}},
        {"the whole tree rescanned folder by folder", {{[](const std::string&) {}, {{{"", true}}}}}},
        {"a link moved to another folder, its new folder listed first",
         {{rename("/other/o1", "/plain/o1"), {{{"/plain", false}}, {{"/other", false}}}}}},
        {"a link moved to another folder, its old folder listed first",
         {{rename("/other/o1", "/plain/o1"), {{{"/other", false}}, {{"/plain", false}}}}}},
        {"one link removed, in links", {{remove("/links/h2"), {{{"/links", false}}}}}},
        {"one link removed, in other", {{remove("/other/o2"), {{{"/other", false}}}}}},
        {"a folder of links removed: the other links count",
         {{remove("/links"), {{{"", false}}}}, {remove("/other/o0"), {{{"/other", false}}}}}},
        {"a new link made in a third folder",
         {{[](const std::string& r) { fs::create_hard_link(r + "/links/h3", r + "/plain/n3"); },
           {{{"/plain", false}}}}}},
        {"a file grows through its link in links",
         {{[](const std::string& r) { write(r + "/links/h3", 200'000, true); }, {{{"/links", false}}}}}},
        {"a file grows through its link in other",
         {{[](const std::string& r) { write(r + "/other/o3", 200'000, true); }, {{{"/other", false}}}}}},
    };
    int number = 0;
    // A saved scan keeps no link counts: the tree read back must go on counting each object once.
    for (const bool fromSavedScan : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fromSavedScan ? ", from a saved scan" : ""));
            makeFixture(dir.path().string() + "/case" + std::to_string(number++));
            source.reset();
            show(scanFolder(root));
            if (fromSavedScan) {
                model->saveScan(source);
                bool saved = false;
                model->waitForSave(root, [&] { saved = true; });
                ASSERT_TRUE(hvtest::processEventsUntil([&] { return saved; }));
                show(model->store().loadTree(root));
            }
            start();
            for (size_t i = 0; i < c.steps.size(); ++i) {
                SCOPED_TRACE("step " + std::to_string(i));
                c.steps[i].change(root);
                for (const auto& delivery : c.steps[i].deliveries) {
                    std::vector<FileWatcher::Change> changes;
                    for (const FileWatcher::Change& change : delivery)
                        changes.push_back({root + change.path, change.recursive});
                    changed(changes);
                    settle();
                }
                EXPECT_EQ(counted(*source->state().tree()), counted(*scanFolder(root)));
            }
            updater.reset();
        }
}

TEST_F(LiveOnDisk, RealWatcherChangesReachTheTreeExactlyAsAFreshScan) {
    realWatch = true;
    showScan();
    start();
    ASSERT_TRUE(followingAll());
    write(root + "/new.bin", 12'288);
    write(root + "/keep/grow.bin", 65'536, /*append=*/true);
    std::filesystem::remove(root + "/keep/gone.bin");
    std::filesystem::rename(root + "/olddir", root + "/newdir");
    write(root + "/newdir/y.bin", 4096);
    // The watcher delivers after its latency; wait for both folders to be queued.
    ASSERT_TRUE(hvtest::processEventsUntil(
        [&] { return updater->pending().contains(root) && updater->pending().contains(root + "/keep"); }));
    flushNow();
    // Events of the last writes may come in a later batch.
    while (!updater->pending().empty() || updater->isFlushArmed()) {
        h.scheduler->advance(20s);
        flushNow();
    }
    EXPECT_EQ(contents(*source->state().tree()), contents(*scanFolder(root)));
}

// The bin's items stay out of the tree, a fresh scan of the folder otherwise.
void expectTreeIsFreshScanWithoutBin(const FileTree& tree, const std::string& root,
                                     const std::vector<std::string>& binned) {
    std::unique_ptr<FileTree> fresh = scanFolder(root);
    for (const std::string& path : binned)
        fresh->remove(*LiveUpdater::nodeAtPath(path, *fresh));
    EXPECT_EQ(contents(tree), contents(*fresh));
}

std::vector<std::string> binPaths(const ReportModel& report) {
    std::vector<std::string> paths;
    for (const ReportModel::CollectedItem& item : report.collected())
        paths.push_back(item.path);
    return paths;
}

class LiveBin : public LiveOnDisk {
protected:
    /// A scanned report with olddir and keep/gone.bin in the bin, followed by the real watcher.
    ReportModel& collectAndWatch() {
        realWatch = true;
        showScan();
        ReportModel& report = dynamic_cast<ReportModel&>(*model->reportModel(source));
        report.collect(*source->state().tree()->lookup({"olddir"}));
        report.collect(*source->state().tree()->lookup({"keep", "gone.bin"}));
        start();
        EXPECT_TRUE(followingAll());
        return report;
    }
    /// Waits for the watcher to queue `path`, then applies every refresh its events ask for.
    void applyChangesAt(const std::string& path) {
        ASSERT_TRUE(hvtest::processEventsUntil([&] { return updater->pending().contains(path); }));
        flushNow();
        while (!updater->pending().empty() || updater->isFlushArmed()) {
            h.scheduler->advance(20min);
            flushNow();
        }
    }
};

// Moving the scanned folder away and back makes the watcher ask for a refresh that scans it again: the bin's
// items are renewed with it and must stay in the bin, without any notice.
TEST_F(LiveBin, ItemsRenewedByARescanOfTheirFolderStayInTheBin) {
    ReportModel& report = collectAndWatch();
    const std::vector<std::string> binned{root + "/olddir", root + "/keep/gone.bin"};
    std::filesystem::rename(root, root + ".x");
    std::filesystem::rename(root + ".x", root);
    applyChangesAt(root);
    EXPECT_EQ(binPaths(report), binned);
    EXPECT_FALSE(report.notice().has_value()) << report.notice()->toStdString();
    const FileTree& tree = *source->state().tree();
    for (const ReportModel::CollectedItem& item : report.collected()) {
        EXPECT_TRUE(tree.isAttached(item.id));
        EXPECT_TRUE(tree.flags(item.id).contains(NodeFlags::removed)) << item.path;
    }
    expectTreeIsFreshScanWithoutBin(tree, root, binned);
}

// Items deleted outside the app leave the bin with a notice that says so.
TEST_F(LiveBin, ItemsDeletedOnDiskLeaveTheBinWithANotice) {
    struct Case {
        const char* name;
        std::string gone;
        std::string queued; // the folder the watcher must report
        std::vector<std::string> left;
        std::string movedTo = {}; // moved away instead of deleted
    };
    const std::string r = dir.path().string() + "/data";
    const Case cases[] = {
        {"a folder", r + "/olddir", r, {r + "/keep/gone.bin"}},
        {"a file", r + "/keep/gone.bin", r + "/keep", {r + "/olddir"}},
        {"the folder above a file", r + "/keep", r, {r + "/olddir"}},
        {"a folder renamed", r + "/olddir", r, {r + "/keep/gone.bin"}, r + "/renamed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source.reset();
        ReportModel& report = collectAndWatch();
        if (c.movedTo.empty())
            std::filesystem::remove_all(c.gone);
        else
            std::filesystem::rename(c.gone, c.movedTo);
        applyChangesAt(c.queued);
        EXPECT_EQ(binPaths(report), c.left);
        EXPECT_EQ(report.notice(), "1 item in the Waste bin was moved or deleted outside Halvenmoor and left "
                                   "it. If moved, put it in "
                                   "again where it is now.");
        expectTreeIsFreshScanWithoutBin(*source->state().tree(), root, c.left);
        // Back as it was for the next case.
        if (!c.movedTo.empty()) std::filesystem::remove_all(c.movedTo);
        std::filesystem::create_directories(root + "/olddir");
        write(root + "/olddir/x.bin", 4096);
        std::filesystem::create_directories(root + "/keep");
        write(root + "/keep/grow.bin", 4096);
        write(root + "/keep/gone.bin", 8192);
        updater.reset();
    }
}

// A bin item whose name now leads to another object leaves the bin, whether or not the file system gave the
// new object the old one's inode number; a folder made anew comes back with what it holds now, not with the
// records of the one collected.
TEST_F(LiveBin, AnItemReplacedOnDiskLeavesTheBinAsTheNewObject) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> replace;
        std::string queued; // the folder the watcher must report
        std::vector<std::string> left;
    };
    const std::string r = dir.path().string() + "/data";
    const Case cases[] = {
        {"a file removed and written again (its inode number usually given again)",
         [](const std::string& at) {
             fs::remove(at + "/keep/gone.bin");
             write(at + "/keep/gone.bin", 12'288);
         },
         r + "/keep",
         {r + "/olddir"}},
        {"a file renamed over it (another inode number)",
         [](const std::string& at) {
             write(at + "/keep/.partial", 12'288);
             fs::rename(at + "/keep/.partial", at + "/keep/gone.bin");
         },
         r + "/keep",
         {r + "/olddir"}},
        {"a folder removed and made again with a file in it",
         [](const std::string& at) {
             fs::remove_all(at + "/olddir");
             fs::create_directories(at + "/olddir");
             write(at + "/olddir/new.bin", 20'480);
         },
         r,
         {r + "/keep/gone.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source.reset();
        ReportModel& report = collectAndWatch();
        c.replace(root);
        applyChangesAt(c.queued);
        EXPECT_EQ(binPaths(report), c.left);
        EXPECT_EQ(report.notice(), "1 item in the Waste bin changed on disk and was taken out of it.");
        expectTreeIsFreshScanWithoutBin(*source->state().tree(), root, c.left);
        // Back as it was for the next case.
        updater.reset();
        fs::remove_all(root);
        fs::create_directories(root + "/keep");
        fs::create_directories(root + "/olddir");
        write(root + "/keep/grow.bin", 4096);
        write(root + "/keep/gone.bin", 8192);
        write(root + "/olddir/x.bin", 4096);
    }
}

/// Live updates off: no updater follows the disk, and only the folders the report asks for are read again.
/// Emptying goes through the engine.
class BinWithLiveUpdatesOff : public LiveOnDisk {
protected:
    BinWithLiveUpdatesOff() {
        h.preferences->setValue(PreferenceKeys::updatesLive, false);
        ModelServices services = h.services();
        services.liveUpdaters = std::make_shared<WatchingLiveUpdaterFactory>();
        services.deleter =
            std::make_shared<EngineItemDeleter>(Trash(dir.path().string() + "/home", ::getuid()));
        model = std::make_unique<AppModel>(services);
    }
    /// The report of a scan of the folder, stamped as a scan is with the moment it started.
    ReportModel& scanned() {
        showScan();
        EXPECT_TRUE(model->updaters().empty());
        return dynamic_cast<ReportModel&>(*model->reportModel(source));
    }
    [[nodiscard]] NodeRef gone() const { return *source->state().tree()->lookup({"keep", "gone.bin"}); }
    /// Another object under the name, of another size: a new inode, or the freed number given again.
    void replaceGone() const {
        std::filesystem::remove(root + "/keep/gone.bin");
        write(root + "/keep/gone.bin", 20'480);
    }
    /// Waits for the read the report asked for: the tree then shows what a fresh scan does.
    void expectReadAgain() {
        const auto fresh = contents(*scanFolder(root));
        EXPECT_TRUE(hvtest::processEventsUntil([&] { return contents(*source->state().tree()) == fresh; }))
            << "the folder was not read again";
    }
};

// What the scan showed is no longer what the path holds (the same inode number, most often): nothing goes in
// the bin, the folder is read again although no updater runs, and then the new object can be collected.
TEST_F(BinWithLiveUpdatesOff, ACollectOnAStalePictureIsRefusedAndItsFolderReadAgain) {
    ReportModel& report = scanned();
    replaceGone();
    report.collect(gone());
    EXPECT_TRUE(report.collected().empty()) << "the object in the tree is not the one on disk";
    EXPECT_EQ(report.notice(), QString::fromUtf8("“\u2068gone.bin\u2069” changed on disk since the scan. Its "
                                                 "folder is being read again."));
    expectReadAgain();
    report.collect(gone());
    EXPECT_EQ(binPaths(report), std::vector<std::string>{root + "/keep/gone.bin"});
}

// Replaced after it was collected: the emptying leaves the new object alone, and its folder is read again
// although no updater runs, so that the tree shows it, out of the bin.
TEST_F(BinWithLiveUpdatesOff, AnItemRefusedAsChangedAtEmptyingGetsItsFolderReadAgain) {
    ReportModel& report = scanned();
    report.collect(gone());
    ASSERT_EQ(binPaths(report), std::vector<std::string>{root + "/keep/gone.bin"});
    replaceGone();
    report.startDeletion(DeletionMode::permanent);
    h.scheduler->advance(ReportModel::countdownDelay);
    ASSERT_TRUE(hvtest::processEventsUntil(
        [&] { return report.deletionPhase().is(ReportModel::DeletionPhase::Case::finished); }));
    EXPECT_EQ(report.deletionPhase(),
              ReportModel::DeletionPhase::finished({0, 1, 0, 0, DeletionMode::permanent}));
    EXPECT_EQ(std::filesystem::file_size(root + "/keep/gone.bin"), 20'480u);
    expectReadAgain();
    EXPECT_TRUE(report.collected().empty()) << "the new object is not the one collected";
}

} // namespace
