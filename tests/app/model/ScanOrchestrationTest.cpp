#include "archive/TreeArchive.h"
#include "delete/Deleter.h"
#include "fakes/EventWait.h"
#include "fakes/FakeItemDeleter.h"
#include "fakes/FakeScanEngine.h"
#include "fakes/InertLiveUpdater.h"
#include "fakes/ModelHarness.h"
#include "fakes/RecordingErrorRecorder.h"
#include "fakes/SavedScans.h"
#include "model/ReportHandle.h"
#include "model/ScanSettings.h"
#include "platform/BackgroundPool.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "report/ReportModel.h"
#include "scan/DiskScanner.h"
#include "tree/FileTree.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

using namespace hv;
using namespace std::chrono_literals;
using State = Source::State::Case;

namespace {

/// A model with scans held by a FakeScanEngine, over a folder of a few files.
class Scans : public ::testing::Test {
protected:
    Scans() {
        root = h.folder.filePath(QStringLiteral("data")).toStdString();
        for (const char* dir : {"", "/docs", "/docs/old", "/music"})
            ::mkdir((root + dir).c_str(), 0700);
        for (const char* file : {"/docs/a.txt", "/docs/old/b.txt", "/music/c.ogg", "/top.bin"})
            std::ofstream(root + file) << std::string(10'000, 'x');
    }

    // Saves still running write into the harness's folder: they end before it goes.
    ~Scans() override { hvtest::waitForSharedPools(); }

    void make() {
        ModelServices s = h.services();
        s.scans = nullptr;
        s.scanEngine = engine;
        s.errors = errors;
        s.deleter = itemDeleter ? itemDeleter : deleter;
        if (store) s.store = *store;
        if (pool) s.pool = pool;
        model = std::make_unique<AppModel>(s);
    }

    /// Runs queued main-thread work until `done` holds.
    template <class F>
    void until(F done) {
        ASSERT_TRUE(hvtest::processEventsUntil(done));
    }
    /// Lets every pool job end and then the calls they posted run.
    static void settle() {
        hvtest::waitForSharedPools();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void waitForSaves(const std::string& id) {
        bool done = false;
        model->waitForSave(id, [&] { done = true; });
        until([&] { return done; });
    }
    /// Adds the folder and finishes the `index`-th scan the engine was asked for.
    std::shared_ptr<Source> scanFolder(size_t index = 0) {
        if (!model->source(root))
            model->addFolder(root);
        else
            model->scan(root);
        std::shared_ptr<Source> s = model->source(root);
        (void)hvtest::processEventsUntil([&] { return engine->started.size() > index; });
        engine->finish(index);
        (void)hvtest::processEventsUntil([&] { return !s->state().is(State::scanning); });
        return s;
    }
    ReportModel& report(const std::shared_ptr<Source>& s) {
        return dynamic_cast<ReportModel&>(*model->reportModel(s));
    }
    /// Quits, launches again and opens the folder's saved scan; its source, once read.
    std::shared_ptr<Source> relaunchAndOpen() {
        model.reset();
        make();
        std::shared_ptr<Source> s = model->source(root);
        model->openReport(root);
        until([&] { return s->state().is(State::scanned); });
        return s;
    }
    /// Puts the node into the report's Waste bin; false when it did not go in.
    static bool collect(ReportModel& report, NodeRef node) {
        const size_t before = report.collected().size();
        report.collect(node);
        return report.collected().size() == before + 1;
    }
    /// Takes the node out of the Waste bin; false when it was not there.
    static bool uncollect(ReportModel& report, NodeRef node) {
        const size_t before = report.collected().size();
        report.uncollect(node);
        return report.collected().size() + 1 == before;
    }
    NodeRef node(const std::shared_ptr<Source>& s, std::vector<std::string> components) {
        return *s->state().tree()->lookup(components);
    }

    hvtest::ModelHarness h;
    std::shared_ptr<hvtest::FakeScanEngine> engine = std::make_shared<hvtest::FakeScanEngine>();
    std::shared_ptr<hvtest::FakeItemDeleter> deleter = std::make_shared<hvtest::FakeItemDeleter>();
    /// Empties the bins instead of `deleter` when set.
    std::shared_ptr<ItemDeleter> itemDeleter;
    std::shared_ptr<hvtest::RecordingErrorRecorder> errors =
        std::make_shared<hvtest::RecordingErrorRecorder>();
    std::optional<ScanStore> store;
    std::shared_ptr<BackgroundPool> pool;
    std::unique_ptr<AppModel> model;
    std::string root;
};

TEST(ScanSettings, ClampsWorkersAndMarksOnlyTheRootAsStartupDisk) {
    const struct {
        std::string id;
        int workers;
        int expectedWorkers;
        bool startupDisk;
    } cases[] = {
        {"/", 0, 1, true},      {"/", 63, 62, true},       {"/home", -5, 1, false},
        {"/home", 1, 1, false}, {"/home", 62, 62, false},  {"/home", 1000, 62, false},
        {"/root", 4, 4, false}, {"/mnt/x", 12, 12, false},
    };
    ContainerAccounting accounting;
    accounting.fixedSizeMountPoints = {{"/home/m", 42}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " " + std::to_string(c.workers));
        const ScanOptions o = scanSettings(c.id, c.workers, accounting);
        EXPECT_EQ(o.workerCount(), c.expectedWorkers);
        EXPECT_EQ(o.startupDisk(), c.startupDisk);
        EXPECT_EQ(o.bufferSize(), 65'536u);
        EXPECT_FALSE(o.crossMountPoints());
        EXPECT_EQ(o.fixedSizeMountPoints(), accounting.fixedSizeMountPoints);
    }
}

TEST_F(Scans, FolderScanShowsTheTreeSavesItAndOpensItsReport) {
    make();
    model->addFolder(root);
    const std::shared_ptr<Source> s = model->source(root);
    EXPECT_TRUE(s->state().is(State::scanning));
    EXPECT_EQ(s->progress(), std::nullopt);
    until([&] { return engine->started.size() == 1; });
    EXPECT_EQ(engine->started[0].scanner->options().workerCount(), ScanOptions::defaultWorkerCount());
    EXPECT_EQ(s->scanner(), engine->started[0].scanner);
    // The poller writes nothing for a folder: no expected byte count.
    h.scheduler->advance(1000ms);
    EXPECT_EQ(s->progress(), std::nullopt);

    engine->finish(0);
    until([&] { return s->state().is(State::scanned); });
    EXPECT_EQ(s->progress(), 1.0);
    EXPECT_EQ(s->scanDate(), h.clock->wallNow());
    EXPECT_FALSE(s->isFromSavedScan());
    EXPECT_EQ(s->scanner(), nullptr);
    EXPECT_TRUE(model->page().isReportOf(root));
    ASSERT_TRUE(s->savedInfo());
    EXPECT_EQ(s->savedInfo()->totalBytes, s->state().tree()->size(s->state().tree()->root()));
    waitForSaves(root);
    EXPECT_TRUE(model->saveTasks().empty());
    EXPECT_TRUE(hvtest::hasSavedScanFiles(model->store(), root));
    EXPECT_EQ(model->store().info(root), s->savedInfo());
    EXPECT_EQ(h.scheduler->pendingCount(), 0) << "the poller stops with the scan";
}

TEST_F(Scans, VolumeProgressIsPolledAndCappedUntilSuccess) {
    h.volumes->setVolumes({hvtest::FakeVolumeList::volume(root, "Data", 1'000'001, 1'000'000)});
    make();
    model->scan(root);
    const std::shared_ptr<Source> s = model->source(root);
    EXPECT_EQ(s->progress(), 0.0);
    until([&] { return engine->started.size() == 1; });
    // One byte expected: the first poll after any counted byte shows the cap.
    h.scheduler->advance(100ms);
    EXPECT_EQ(s->progress(), 0.0);
    (void)engine->started[0].scanner->run(); // counts bytes; the outcome is dropped, the scanner is done
    h.scheduler->advance(100ms);
    EXPECT_EQ(s->progress(), 0.98);
}

TEST_F(Scans, PageSwitchesToTheReportOnlyFromTheSourcesPage) {
    make();
    model->addFolder(h.folder.path().toStdString()); // another source, scanned first
    until([&] { return engine->started.size() == 1; });
    engine->finish(0);
    until([&] { return model->page().isReport(); });
    const AppModel::Page other = model->page();
    model->addFolder(root);
    until([&] { return engine->started.size() == 2; });
    engine->finish(1);
    until([&] { return model->source(root)->state().is(State::scanned); });
    EXPECT_EQ(model->page(), other);
}

TEST_F(Scans, CancelDuringAccountingGivesIdleAndNoScanEvenWhenScannedAgain) {
    h.volumes->setVolumes({hvtest::FakeVolumeList::volume(root, "Data", 100, 50)});
    engine->holdAccounting = true;
    make();
    const std::shared_ptr<Source> s = model->source(root);
    model->scan(root);
    model->cancelScan(root);
    EXPECT_TRUE(s->state().is(State::idle));
    // A new scan before the old job wakes: the old job must not touch it.
    model->scan(root);
    engine->releaseAccounting();
    until([&] { return engine->accountingsDone == 2; });
    settle();
    ASSERT_EQ(engine->started.size(), 1u) << "only the newer scan runs";
    EXPECT_TRUE(s->state().is(State::scanning));
    model->cancelScan(root);
    engine->finish(0);
    until([&] { return s->state().is(State::idle); });
}

TEST_F(Scans, CancelMidScanStaysScanningUntilTheScannerStopsAndKeepsTheResults) {
    make();
    const std::shared_ptr<Source> s = scanFolder();
    waitForSaves(root);
    const auto date = s->scanDate();
    const auto saved = s->savedInfo();
    h.clock->advance(1h);
    model->scan(root);
    until([&] { return engine->started.size() == 2; });
    model->cancelScan(root);
    EXPECT_TRUE(s->state().is(State::scanning));
    engine->finish(1);
    until([&] { return s->state().is(State::idle); });
    EXPECT_EQ(s->scanDate(), date);
    EXPECT_EQ(s->savedInfo(), saved);
    EXPECT_EQ(s->scanner(), nullptr);
    EXPECT_TRUE(errors->errors.empty());
}

TEST_F(Scans, RootThatCannotBeOpenedShowsTheSystemTextAndIsNotRecorded) {
    make();
    root += "/missing";
    const std::shared_ptr<Source> s = scanFolder();
    ASSERT_TRUE(s->state().is(State::failed));
    EXPECT_EQ(s->state().message(), QStringLiteral("No such file or directory"));
    EXPECT_TRUE(errors->errors.empty());
    EXPECT_EQ(s->savedInfo(), std::nullopt);
    EXPECT_FALSE(hvtest::hasSavedScanFiles(model->store(), root));
}

TEST_F(Scans, ReportModelIsOnePerTreeAndRescanBringsTheBinBack) {
    make();
    const std::shared_ptr<Source> s = scanFolder();
    const std::shared_ptr<ReportHandle> first = model->reportModel(s);
    EXPECT_EQ(model->reportModel(s), first);
    ASSERT_TRUE(collect(report(s), node(s, {"docs", "old"})));
    const std::string binned = root + "/docs/old";
    // The description follows the bin, on disk too.
    h.scheduler->advance(AppModel::binDescriptionDelay);
    EXPECT_EQ(s->savedInfo()->collectedPaths, std::vector<std::string>{binned});
    waitForSaves(root);
    EXPECT_EQ(model->store().info(root)->collectedPaths, std::vector<std::string>{binned});
    model->setRemembersScans(false);
    ASSERT_TRUE(uncollect(report(s), node(s, {"docs", "old"})));
    ASSERT_TRUE(collect(report(s), node(s, {"docs", "old"})));
    EXPECT_EQ(s->savedInfo(), std::nullopt);
    EXPECT_TRUE(model->saveTasks().empty()) << "nothing is written while scans are not remembered";

    model->rescan(root);
    EXPECT_TRUE(model->page().isReport() == false);
    EXPECT_EQ(model->reportModel(s), nullptr) << "scanning";
    until([&] { return engine->started.size() == 2; });
    engine->finish(1);
    until([&] { return s->state().is(State::scanned); });
    const std::shared_ptr<ReportHandle> second = model->reportModel(s);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->collectedPaths(), std::vector<std::string>{binned});
    EXPECT_TRUE(s->pendingCollectedPaths().empty());
}

// Filling the bin quickly rewrites its description once, with the bin as it ended; a change just before the
// quit is written by the quit's save.
TEST_F(Scans, ABurstOfBinChangesIsDescribedOnceAndTheQuitWritesAPendingOne) {
    make();
    const std::shared_ptr<Source> s = scanFolder();
    waitForSaves(root);
    settle();
    ReportModel& bin = report(s);
    ASSERT_TRUE(collect(bin, node(s, {"top.bin"})));
    ASSERT_TRUE(collect(bin, node(s, {"music"})));
    ASSERT_TRUE(uncollect(bin, node(s, {"top.bin"})));
    ASSERT_TRUE(collect(bin, node(s, {"docs", "a.txt"})));
    const std::vector<std::string> ended{root + "/music", root + "/docs/a.txt"};
    EXPECT_TRUE(s->savedInfo()->collectedPaths.empty()) << "described while the bin still changes";
    EXPECT_FALSE(model->saveTasks().contains(root)) << "a write queued per change";
    h.scheduler->advance(AppModel::binDescriptionDelay);
    EXPECT_EQ(s->savedInfo()->collectedPaths, ended);
    waitForSaves(root);
    EXPECT_EQ(model->store().info(root)->collectedPaths, ended);

    ASSERT_TRUE(uncollect(bin, node(s, {"music"})));
    std::optional<bool> saved;
    model->saveBeforeQuit(3s, [&](bool done) { saved = done; });
    until([&] { return saved.has_value(); });
    EXPECT_TRUE(*saved);
    EXPECT_EQ(model->store().info(root)->collectedPaths, std::vector<std::string>{root + "/docs/a.txt"});
}

TEST_F(Scans, OpenReportReopensASavedScanOnlyWhenThereIsOne) {
    make();
    model->addFolder(root);
    model->cancelScan(root);
    const std::shared_ptr<Source> s = model->source(root);
    model->openReport(root);
    EXPECT_TRUE(s->state().is(State::idle));
    settle();
    EXPECT_TRUE(engine->started.empty()) << "the cancelled job never starts a scanner";
    scanFolder(0);
    waitForSaves(root);
    model->cancelScan(root); // no scanner: idle, the saved scan stays
    ASSERT_TRUE(s->state().is(State::idle));
    model->openReport(root);
    EXPECT_TRUE(s->isLoadingSaved());
    until([&] { return s->state().is(State::scanned); });
    EXPECT_TRUE(s->isFromSavedScan());
}

// ---- Saved scans ----

/// A store whose room check (made on the save's thread) waits at a gate and answers as the test says.
struct GatedStore {
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    std::atomic<int> calls{0};
    std::atomic<bool> firstRoom{true};
    std::atomic<bool> secondSawFirstEnded{false};
    SaveTask first;
    std::mutex firstMutex;

    ScanStore make(const hvtest::ModelHarness& h) {
        ScanStore store(h.storePath(), 1);
        store.setUUIDDirectory(h.folder.filePath(QStringLiteral("no-uuids")).toStdString());
        store.setCapacityProbe([this](const std::filesystem::path&) -> std::optional<int64_t> {
            const int call = ++calls;
            if (call == 1) {
                gate.wait();
                return firstRoom ? 1'000'000'000'000 : 0;
            }
            std::lock_guard lock(firstMutex);
            secondSawFirstEnded = first.isFinished();
            return 1'000'000'000'000;
        });
        return store;
    }
};

TEST_F(Scans, SavesRunInOrderAndAStaleFailureKeepsTheNewerDescription) {
    GatedStore gated;
    gated.firstRoom = false; // the first save fails its room check
    store = gated.make(h);
    make();
    const std::shared_ptr<Source> s = scanFolder(); // the first save starts and waits at the gate
    {
        std::lock_guard lock(gated.firstMutex);
        gated.first = model->saveTasks().at(root);
    }
    s->setRestrictedCount(7);
    model->saveScan(s);
    const SavedScanInfo newer = *s->savedInfo();
    EXPECT_EQ(newer.restrictedCount, 7);
    gated.open.set_value();
    waitForSaves(root);
    EXPECT_EQ(gated.calls, 2);
    EXPECT_TRUE(gated.secondSawFirstEnded) << "the second save starts after the first ended";
    EXPECT_EQ(s->savedInfo(), newer);
    EXPECT_EQ(model->store().info(root), newer);
}

TEST_F(Scans, FailedSaveDropsItsCurrentDescription) {
    GatedStore gated;
    gated.firstRoom = false;
    gated.open.set_value();
    store = gated.make(h);
    make();
    const std::shared_ptr<Source> s = scanFolder();
    waitForSaves(root);
    settle(); // the failure is posted by the save; a save that ended already lets waitForSaves return at once
    EXPECT_EQ(s->savedInfo(), std::nullopt);
}

// On a machine with one processor the pool has one thread. A wait for a save queued behind another must
// not take that thread from the save it waits for.
TEST_F(Scans, WaitingForAChainedSaveHoldsNoPoolThread) {
    // Left behind when the test fails: its one thread would then wait forever.
    auto* onePool = new BackgroundPool(1);
    pool = std::shared_ptr<BackgroundPool>(onePool, [](BackgroundPool*) {});
    GatedStore gated;
    store = gated.make(h);
    make();
    const std::shared_ptr<Source> s = scanFolder();
    until([&] { return gated.calls == 1; }); // the first save holds the one thread, waiting at the gate
    model->saveScan(s);                      // the second is queued behind it
    bool done = false;
    model->waitForSave(root, [&] { done = true; });
    gated.open.set_value();
    const bool ended = hvtest::processEventsUntil([&] { return done; }, 5000);
    ASSERT_TRUE(ended) << "the wait took the thread the queued save needed";
    EXPECT_EQ(gated.calls, 2);
    model.reset();
    onePool->waitForDone();
    delete onePool;
}

// A failed save, whatever stopped it, leaves the scan saved before it on disk and offered.
TEST_F(Scans, AFailedSaveKeepsOfferingTheEarlierSavedScan) {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    setLogCapture([&](const std::string& line) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    });
    auto full = std::make_shared<std::atomic<bool>>(false);
    store = ScanStore(h.storePath(), 1);
    store->setUUIDDirectory(h.folder.filePath(QStringLiteral("no-uuids")).toStdString());
    store->setCapacityProbe([full](const std::filesystem::path&) -> std::optional<int64_t> {
        return *full ? 0 : 1'000'000'000'000;
    });
    make();
    const std::shared_ptr<Source> s = scanFolder();
    model->toggleFavorite(root);
    ASSERT_TRUE(collect(report(s), node(s, {"top.bin"})));
    waitForSaves(root);
    const std::optional<SavedScanInfo> earlier = s->savedInfo();
    ASSERT_TRUE(earlier);
    *full = true;
    s->setRestrictedCount(3);
    model->saveScan(s);
    EXPECT_NE(s->savedInfo(), earlier);
    waitForSaves(root);
    settle();
    EXPECT_EQ(s->savedInfo(), earlier);
    EXPECT_EQ(model->store().info(root), earlier);
    {
        std::lock_guard lock(linesMutex);
        EXPECT_NE(
            std::find(
                lines.begin(), lines.end(),
                "HV save " + root +
                    ": failed (not enough free space to save the scan); the saved scan stays as it was"),
            lines.end());
    }
    setLogCapture({});
    // The next launch reopens it.
    model.reset();
    make();
    const std::shared_ptr<Source> again = model->source(root);
    ASSERT_TRUE(again && again->savedInfo());
    model->openReport(root);
    until([&] { return again->state().is(State::scanned); });
    EXPECT_TRUE(again->state().tree()->lookup({"top.bin"}));
}

// Items an emptying removed stay marked removed in the shown tree; the saved scan leaves them out, while
// the bin's other items come back with it.
TEST_F(Scans, EmptiedItemsStayOutOfTheSavedScanWhileTheBinComesBack) {
    make();
    std::shared_ptr<Source> s = scanFolder();
    model->toggleFavorite(root);
    ReportModel& bin = report(s);
    ASSERT_TRUE(collect(bin, node(s, {"top.bin"})));
    ASSERT_TRUE(collect(bin, node(s, {"docs", "old"})));
    bin.startDeletion(DeletionMode::permanent);
    h.scheduler->advance(3s);
    until([&] { return bin.deletionPhase().is(ReportModel::DeletionPhase::Case::finished); });
    ASSERT_TRUE(collect(bin, node(s, {"music"})));
    const std::vector<std::string> binned = bin.collectedPaths();
    const FileTree& shown = *s->state().tree();
    const uint64_t size = shown.size(shown.root());
    const uint32_t count = shown.descendantCount(shown.root());
    h.scheduler->advance(AppModel::binDescriptionDelay);
    waitForSaves(root);

    s = relaunchAndOpen();
    ReportModel& again = report(s);
    const FileTree& reloaded = *s->state().tree();
    EXPECT_FALSE(reloaded.lookup({"top.bin"})) << "emptied for good";
    EXPECT_FALSE(reloaded.lookup({"docs", "old"})) << "emptied for good";
    EXPECT_TRUE(reloaded.lookup({"docs", "a.txt"}));
    EXPECT_EQ(again.collectedPaths(), binned);
    EXPECT_FALSE(again.notice()) << "no item went missing";
    EXPECT_EQ(reloaded.size(reloaded.root()), size);
    EXPECT_EQ(reloaded.descendantCount(reloaded.root()), count);
}

// Deletes for real, item after item, up to the one at `stopAt`: of that folder it removes every other file,
// then holds on until released and stops, as a deletion that the end of the process cuts short.
class InterruptedDeleter final : public ItemDeleter {
public:
    InterruptedDeleter(Trash trash, size_t stopAt) : m_trash(std::move(trash)), m_stopAt(stopAt) {}

    [[nodiscard]] std::vector<DeletionOutcome> deleteItems(const std::vector<DeletionItem>& items,
                                                           DeletionMode mode,
                                                           const ItemFinished& onItemFinished) override {
        std::vector<DeletionOutcome> outcomes;
        for (size_t i = 0; i < items.size(); ++i) {
            if (i == m_stopAt) {
                bool other = false;
                for (const auto& entry : std::filesystem::recursive_directory_iterator(items[i].path))
                    if (entry.is_regular_file() && (other = !other)) std::filesystem::remove(entry.path());
                reached.set_value();
                released.get_future().wait();
                return outcomes;
            }
            outcomes.push_back(Deleter::deleteItems({items[i]}, mode, {}, m_trash).at(0));
            onItemFinished(i + 1, outcomes.back());
        }
        return outcomes;
    }

    std::promise<void> reached;
    std::promise<void> released;

private:
    Trash m_trash;
    size_t m_stopAt;
};

// Quitting while the bin is emptied saves what the emptying removed, and the next launch reads again what
// it may have removed since: the reopened scan matches the disk, and the bin keeps what is still there.
// What the emptying found gone already leaves the bin but was not freed by it.
TEST_F(Scans, AnEmptyingCutShortByQuittingLeavesASavedScanThatMatchesTheDisk) {
    const std::string home = h.folder.filePath(QStringLiteral("home/.local/share")).toStdString();
    for (const DeletionMode mode : {DeletionMode::moveToTrash, DeletionMode::permanent}) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        std::filesystem::remove_all(h.storePath());
        std::ofstream(root + "/top.bin") << std::string(10'000, 'x');
        std::ofstream(root + "/gone.bin") << std::string(50'000, 'x');
        std::filesystem::remove_all(root + "/many");
        for (int i = 0; i < 24; ++i) {
            const std::string sub = root + "/many/s" + std::to_string(i % 3);
            std::filesystem::create_directories(sub);
            std::ofstream(sub + "/f" + std::to_string(i)) << std::string(5'000, 'x');
        }
        auto interrupted = std::make_shared<InterruptedDeleter>(Trash(home, ::getuid()), 2);
        itemDeleter = interrupted;
        make();
        std::shared_ptr<Source> s = scanFolder(engine->started.size());
        if (!s->isFavorite()) model->toggleFavorite(root);
        ReportModel& bin = report(s);
        const uint64_t topSize = s->state().tree()->size(node(s, {"top.bin"}));
        for (const char* name : {"gone.bin", "top.bin", "many", "music"})
            ASSERT_TRUE(collect(bin, node(s, {name})));
        std::filesystem::remove(root + "/gone.bin");
        bin.startDeletion(mode);
        h.scheduler->advance(3s);
        interrupted->reached.get_future().wait();

        std::optional<bool> saved;
        model->saveBeforeQuit(3s, [&](bool done) { saved = done; });
        until([&] { return saved.has_value(); });
        EXPECT_TRUE(*saved);
        EXPECT_FALSE(model->isDeleting());
        EXPECT_EQ(bin.deletionPhase().freed(), topSize);
        ASSERT_TRUE(s->savedInfo());
        EXPECT_EQ(s->savedInfo()->collectedPaths,
                  (std::vector<std::string>{root + "/many", root + "/music"}));
        EXPECT_EQ(s->savedInfo()->refreshPaths, (std::vector<std::string>{root + "/many", root + "/music"}));
        interrupted->released.set_value();
        settle();

        s = relaunchAndOpen();
        ReportModel& again = report(s);
        const FileTree& reloaded = *s->state().tree();
        EXPECT_FALSE(reloaded.lookup({"top.bin"}));
        uint32_t onDisk = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::recursive_directory_iterator(root + "/many"))
            ++onDisk;
        ASSERT_EQ(onDisk, 3u + 12u) << "half of the folder's files went";
        EXPECT_EQ(reloaded.descendantCount(node(s, {"many"})), onDisk);
        EXPECT_EQ(again.collectedPaths(), (std::vector<std::string>{root + "/many", root + "/music"}));
        EXPECT_FALSE(again.notice());
        waitForSaves(root);
        EXPECT_TRUE(s->savedInfo()->refreshPaths.empty()) << "read again once";
        model.reset();
        itemDeleter = nullptr;
        std::filesystem::remove_all(home);
    }
}

TEST_F(Scans, TurningLiveUpdatesOffRunsTheirArmedSave) {
    make();
    scanFolder();
    const auto updater = std::dynamic_pointer_cast<hvtest::InertLiveUpdater>(model->updaters().at(root));
    ASSERT_NE(updater, nullptr);
    int saves = 0;
    updater->armedSave = [&] { ++saves; };
    model->setUpdatesLive(false);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(updater->isStopped());
}

// Quitting runs the saves live updates held back and waits for every pending save, for a bounded while.
TEST_F(Scans, BeforeQuittingHeldBackSavesRunAndAreWaitedForBoundedly) {
    for (const bool endsInTime : {true, false}) {
        SCOPED_TRACE(endsInTime);
        GatedStore gated;
        store = gated.make(h);
        make();
        const std::shared_ptr<Source> s = scanFolder(endsInTime ? 0 : 1);
        until([&] { return gated.calls == 1; });
        const auto updater = std::dynamic_pointer_cast<hvtest::InertLiveUpdater>(model->updaters().at(root));
        ASSERT_NE(updater, nullptr);
        updater->armedSave = [&] { model->saveScan(s); };
        std::optional<bool> answer;
        model->saveBeforeQuit(3s, [&](bool saved) { answer = saved; });
        EXPECT_FALSE(updater->armedSave) << "the held-back save ran";
        h.scheduler->advance(2999ms);
        EXPECT_FALSE(answer);
        if (endsInTime) {
            gated.open.set_value();
            until([&] { return answer.has_value(); });
            EXPECT_EQ(answer, true);
            EXPECT_EQ(gated.calls, 2) << "both saves ran";
        } else {
            h.scheduler->advance(1ms);
            EXPECT_EQ(answer, false);
            gated.open.set_value();
        }
        settle();
        model.reset();
    }
    std::optional<bool> answer;
    make();
    model->saveBeforeQuit(3s, [&](bool saved) { answer = saved; });
    EXPECT_EQ(answer, true) << "nothing to wait for: at once";
}

// A save still running when the quit comes (at low priority it can take seconds on a busy machine) gives way
// to a save of the tree as it is then, at normal priority: it writes nothing, and the quit waits for the new
// one alone.
TEST_F(Scans, ASaveRunningWhenTheQuitComesGivesWayAndWritesNothing) {
    std::promise<void> openFirst;
    std::promise<void> openSecond;
    const std::shared_future<void> gates[] = {openFirst.get_future().share(), openSecond.get_future().share()};
    std::atomic<int> calls{0};
    ScanStore gated(h.storePath(), 1);
    gated.setUUIDDirectory(h.folder.filePath(QStringLiteral("no-uuids")).toStdString());
    gated.setCapacityProbe([&](const std::filesystem::path&) -> std::optional<int64_t> {
        const int call = ++calls;
        if (call <= 2) gates[call - 1].wait();
        return 1'000'000'000'000;
    });
    store = gated;
    make();
    scanFolder();
    until([&] { return calls == 1; }); // the scan's save is under way
    std::optional<bool> answer;
    model->saveBeforeQuit(3s, [&](bool saved) { answer = saved; });
    openFirst.set_value();
    until([&] { return calls == 2; }); // the quit's own save
    EXPECT_FALSE(model->store().info(root)) << "the save that gave way wrote nothing";
    openSecond.set_value();
    until([&] { return answer.has_value(); });
    EXPECT_EQ(answer, true);
    EXPECT_TRUE(model->store().info(root));
}

TEST_F(Scans, SaveScanDoesNothingWhenNotRememberedOrNotScanned) {
    make();
    model->addFolder(root);
    const std::shared_ptr<Source> s = model->source(root);
    model->saveScan(s);
    EXPECT_TRUE(model->saveTasks().empty());
    model->setRemembersScans(false);
    scanFolder();
    EXPECT_TRUE(s->state().is(State::scanned));
    EXPECT_TRUE(model->saveTasks().empty());
    EXPECT_EQ(s->savedInfo(), std::nullopt);
}

TEST_F(Scans, ForgetDuringASaveLeavesNothingOnDiskAndQueuedSavesNeverRun) {
    GatedStore gated;
    store = gated.make(h);
    make();
    const std::shared_ptr<Source> s = scanFolder();
    until([&] { return gated.calls == 1; }); // the first save runs and waits at the gate
    model->saveScan(s);                      // a second one is queued behind it
    const SaveTask last = model->saveTasks().at(root);
    model->forget(root);
    gated.open.set_value();
    last.done.wait();
    settle();
    EXPECT_EQ(gated.calls, 1) << "the queued save never ran";
    EXPECT_FALSE(hvtest::hasSavedScanFiles(model->store(), root));
    EXPECT_EQ(model->source(root), nullptr) << "a forgotten folder leaves the list";
}

TEST_F(Scans, ForgetKeepsVolumesAndFavouritesIdleWithoutResults) {
    const std::string volumePath = h.folder.path().toStdString();
    h.volumes->setVolumes({hvtest::FakeVolumeList::volume(volumePath, "Disk", 100, 50)});
    make();
    model->addFolder(root);
    model->toggleFavorite(root);
    for (const std::string& id : {volumePath, root}) {
        SCOPED_TRACE(id);
        const std::shared_ptr<Source> s = model->source(id);
        model->scan(id);
        until([&] { return s->scanner() != nullptr; });
        const size_t index = engine->started.size() - 1;
        model->forget(id);
        engine->finish(index);
        settle();
        EXPECT_EQ(model->source(id), s);
        EXPECT_TRUE(s->state().is(State::idle)) << "the forgotten scan's end changes nothing";
        EXPECT_EQ(s->scanDate(), std::nullopt);
        EXPECT_EQ(s->savedInfo(), std::nullopt);
    }
}

TEST_F(Scans, ForgetDuringALoadDropsTheLoadedTree) {
    make();
    const std::shared_ptr<Source> s = scanFolder();
    waitForSaves(root);
    model->toggleFavorite(root);
    model->cancelScan(root);
    model->openReport(root);
    ASSERT_TRUE(s->isLoadingSaved());
    model->forget(root);
    settle();
    EXPECT_TRUE(s->state().is(State::idle));
    EXPECT_FALSE(s->isLoadingSaved());
}

TEST_F(Scans, ReloadBringsBackExactlyTheBinWithTheSameTotals) {
    make();
    std::shared_ptr<Source> s = scanFolder();
    model->toggleFavorite(root);
    ReportModel& bin = report(s);
    for (std::vector<std::string> path :
         {std::vector<std::string>{"docs", "old"}, {"music", "c.ogg"}, {"top.bin"}})
        ASSERT_TRUE(collect(bin, node(s, path)));
    const std::vector<std::string> binned = bin.collectedPaths();
    const FileTree& shown = *s->state().tree();
    const uint64_t size = shown.size(shown.root());
    const uint32_t count = shown.descendantCount(shown.root());
    // An emptying that freed nothing saves the scan again, bin and all.
    deleter->failEverything = "Permission denied";
    bin.startDeletion(DeletionMode::permanent);
    h.scheduler->advance(3s);
    until([&] { return bin.deletionPhase().is(ReportModel::DeletionPhase::Case::finished); });
    waitForSaves(root);

    model.reset();
    make();
    s = model->source(root);
    ASSERT_TRUE(s && s->savedInfo());
    EXPECT_EQ(s->savedInfo()->collectedPaths, binned);
    model->openReport(root);
    until([&] { return s->state().is(State::scanned); });
    EXPECT_TRUE(model->page().isReportOf(root));
    ReportModel& again = report(s);
    EXPECT_EQ(again.collectedPaths(), binned);
    EXPECT_FALSE(again.notice()) << "no item went missing";
    const FileTree& reloaded = *s->state().tree();
    EXPECT_EQ(reloaded.size(reloaded.root()), size);
    EXPECT_EQ(reloaded.descendantCount(reloaded.root()), count);
    // Out of the bin, an item is whole again.
    ASSERT_TRUE(uncollect(again, node(s, {"top.bin"})));
    EXPECT_EQ(reloaded.size(reloaded.root()), size + reloaded.size(node(s, {"top.bin"})));
}

// Items deleted while the app was closed are not offered again when the saved scan is reopened.
TEST_F(Scans, AReopenedScanLeavesBinItemsGoneFromDiskOut) {
    make();
    std::shared_ptr<Source> s = scanFolder();
    model->toggleFavorite(root);
    for (std::vector<std::string> path : {std::vector<std::string>{"docs", "old"}, {"top.bin"}})
        ASSERT_TRUE(collect(report(s), node(s, path)));
    h.scheduler->advance(AppModel::binDescriptionDelay);
    waitForSaves(root);
    model.reset();
    std::filesystem::remove_all(root + "/docs/old");

    make();
    s = model->source(root);
    ASSERT_TRUE(s && s->savedInfo());
    model->openReport(root);
    until([&] { return s->state().is(State::scanned); });
    ReportModel& again = report(s);
    EXPECT_EQ(again.collectedPaths(), std::vector<std::string>{root + "/top.bin"});
    EXPECT_EQ(again.notice(), "1 item in the Waste bin no longer exists.");
}

// The saved description's total is the figure the report shows, without the Waste bin's items: the source
// shows it while a deep scan replaces the tree.
TEST_F(Scans, TheSavedTotalLeavesTheWasteBinOut) {
    make();
    const std::shared_ptr<Source> s = scanFolder();
    const auto shownTotal = [&] {
        const FileTree& tree = *s->state().tree();
        return tree.size(tree.root());
    };
    ASSERT_TRUE(collect(report(s), node(s, {"docs", "old"})));
    h.scheduler->advance(AppModel::binDescriptionDelay);
    EXPECT_EQ(s->savedInfo()->totalBytes, shownTotal()) << "after collecting";

    model->rescan(root);
    until([&] { return engine->started.size() == 2; });
    engine->finish(1);
    until([&] { return s->state().is(State::scanned); });
    // Saved when the tree arrived, before its report took the bin's items out again.
    (void)report(s);
    EXPECT_EQ(s->savedInfo()->totalBytes, shownTotal()) << "after a rescan";
}

TEST_F(Scans, DoubleLoadStartsOneLoadAndAFailedLoadKeepsTheSavedScan) {
    make();
    std::shared_ptr<Source> s = scanFolder();
    model->toggleFavorite(root);
    waitForSaves(root);
    model.reset();
    make();
    s = model->source(root);
    QSignalSpy loading(s.get(), &Source::isLoadingSavedChanged);
    model->loadSavedScan(s);
    model->loadSavedScan(s);
    EXPECT_EQ(loading.count(), 1);
    until([&] { return s->state().is(State::scanned); });
    EXPECT_TRUE(s->isFromSavedScan());
    EXPECT_EQ(s->scanDate(), s->savedInfo()->date);

    // A damaged archive: the load fails, is recorded, and opening again retries.
    model.reset();
    {
        // Damaged past the frame that names its save: still the described archive, but unreadable.
        const std::filesystem::path archive = ScanStore(h.storePath(), 0).archivePath(root);
        std::string head(24, '\0');
        std::ifstream(archive, std::ios::binary).read(head.data(), std::streamsize(head.size()));
        std::ofstream(archive, std::ios::binary | std::ios::trunc) << head << "damaged";
    }
    make();
    s = model->source(root);
    ASSERT_TRUE(s->savedInfo());
    model->openReport(root);
    until([&] { return s->state().is(State::failed); });
    EXPECT_EQ(s->state().message(), QStringLiteral("Couldn't open the saved scan. Try again or rescan."));
    ASSERT_EQ(errors->errors.size(), 1u);
    EXPECT_EQ(errors->errors[0].second, QStringLiteral("load-saved-scan"));
    EXPECT_TRUE(s->savedInfo());
    EXPECT_FALSE(s->isLoadingSaved());
}

TEST_F(Scans, RecordRecovered) {
    const struct {
        uint64_t bytes;
        bool showsCongratulations;
        std::optional<uint64_t> card;
    } cases[] = {
        {0, true, std::nullopt},
        {4'999'999'999, true, std::nullopt},
        {5'000'000'000, true, 5'000'000'000},
        {5'000'000'000, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        hvtest::ModelHarness fresh;
        ModelServices services = fresh.services();
        services.scanEngine = engine;
        AppModel m(services);
        m.setShowsCongratulations(c.showsCongratulations);
        const int volumeReads = fresh.volumes->calls();
        m.recordRecovered(c.bytes);
        EXPECT_EQ(m.congratulations(), c.card);
        EXPECT_EQ(m.recoveredBytes(), c.bytes);
        EXPECT_EQ(m.recoveredSince().has_value(), c.bytes > 0) << "nothing at all happens for 0";
        EXPECT_EQ(fresh.volumes->calls(), volumeReads + (c.bytes > 0 ? 1 : 0));
        if (c.bytes == 0) continue;
        EXPECT_EQ(fresh.preferences->value(QStringLiteral("recoveredBytes")), QVariant(double(c.bytes)));
        const auto since = m.recoveredSince();
        fresh.clock->advance(24h);
        m.recordRecovered(1);
        EXPECT_EQ(m.recoveredSince(), since) << "written once";
        EXPECT_EQ(m.recoveredBytes(), c.bytes + 1);
    }
}

// A save reads its copy while the main thread edits the bin and grafts into the tree (the sanitizer
// build checks that nothing is shared).
TEST_F(Scans, SaveRacingBinEditsAndAGraftSeesAConsistentTree) {
    for (int i = 0; i < 300; ++i)
        std::ofstream(root + "/music/t" + std::to_string(i)) << "x";
    make();
    const std::shared_ptr<Source> s = scanFolder();
    waitForSaves(root);
    ReportModel& bin = report(s);
    bin.setOnCollectionChanged({}); // only the saves below race the edits
    FileTree& tree = *s->state().tree();
    auto graftSource = DiskScanner(root + "/docs", ScanOptions({.workerCount = 1})).run();
    for (int round = 0; round < 5; ++round) {
        model->saveScan(s);
        const SaveTask task = model->saveTasks().at(root);
        while (!task.isFinished()) {
            ASSERT_TRUE(collect(bin, node(s, {"music"})));
            ASSERT_TRUE(uncollect(bin, node(s, {"music"})));
            tree.graft(*graftSource, node(s, {"docs", "old"}));
        }
    }
    waitForSaves(root);
    auto saved = model->store().loadTree(root);
    // The saved tree is the live one as a reload reads it: the grafts copy docs' files into docs/old, the
    // same objects, which a reload counts once.
    TreeArchive::Bytes stream;
    TreeArchive::write({{root, &tree}}, [&](std::span<const uint8_t> chunk) {
        stream.insert(stream.end(), chunk.begin(), chunk.end());
    });
    const auto reread =
        TreeArchive::buildTree(TreeArchive::read(std::make_shared<const TreeArchive::Bytes>(stream))[0]);
    EXPECT_EQ(saved->size(saved->root()), reread->size(reread->root()));
}

} // namespace
