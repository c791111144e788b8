// Emptying the Waste bin for real: a generated folder, scanned, collected and deleted through the engine.
#include "ReportFixture.h"
#include "SystemFixtures.h"
#include "delete/ObjectStamp.h"
#include "delete/RecordedContents.h"
#include "fakes/EventWait.h"
#include "model/LiveUpdater.h"
#include "platform/linux/EngineItemDeleter.h"
#include "scan/DiskScanner.h"
#include "tree/TreeWriter.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <latch>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using hv::DeletionMode;
using hv::ReportModel;
using Phase = ReportModel::DeletionPhase;
using namespace std::chrono_literals;

namespace {

class ReportEmptyingTest : public ::testing::Test {
protected:
    ReportEmptyingTest() {
        dir.write("scan/keep.txt", 3000);
        for (int i = 0; i < 20; ++i)
            dir.write("scan/gen/sub" + std::to_string(i % 4) + "/f" + std::to_string(i),
                      1000 + 4096 * size_t(i));
        dir.mkdir("home");
    }

    // Scans dir/scan and opens a report on it that empties into the temporary home's Trash.
    // `fromSavedScan`: as a scan reopened from the store.
    std::shared_ptr<ReportModel> open(const std::function<void(hv::FileTree&)>& adjust = {},
                                      bool fromSavedScan = false) {
        // What the test made is older than the scan's reading, however soon.
        const std::chrono::system_clock::time_point started = hv::ObjectStamp::birthDivide();
        std::shared_ptr<hv::FileTree> tree = hv::DiskScanner(scanRoot().string(), hv::ScanOptions()).run();
        if (adjust) adjust(*tree);
        auto deleter = std::make_shared<hv::EngineItemDeleter>(hv::Trash(dataHome().string(), ::getuid()));
        auto services = fixture.services(deleter);
        services.stampOnDisk = nullptr; // the real disk
        services.existsOnDisk = nullptr;
        services.runSeal = runSeal;
        auto source = hv::Source::forFolder(scanRoot().string(), fixture.icons);
        source->setRecordedSince(started);
        source->setFromSavedScan(fromSavedScan);
        auto model = std::make_shared<ReportModel>(source, std::move(tree), services);
        model->setOnDeleted([this](uint64_t bytes) { freed.push_back(bytes); });
        return model;
    }

    void empty(ReportModel& model, DeletionMode mode) {
        model.startDeletion(mode);
        fixture.scheduler->advance(3s);
        ASSERT_TRUE(
            hvtest::processEventsUntil([&] { return model.deletionPhase().is(Phase::Case::finished); }));
    }

    // No scanned folder, no `outside` folder, an empty Trash and nothing freed yet: the next case's start.
    void startOver(const fs::path& outside) {
        freed.clear();
        fs::remove_all(scanRoot());
        fs::remove_all(outside);
        fs::remove_all(dataHome());
    }

    [[nodiscard]] fs::path scanRoot() const { return dir.path() / "scan"; }
    [[nodiscard]] fs::path dataHome() const { return dir.path() / "home" / ".local" / "share"; }

    // A live update's refresh of `folder`: listed from disk now and applied as the live updater applies it.
    static void refresh(ReportModel& model, const fs::path& folder) {
        hv::FileTree& tree = model.tree();
        const std::string path = folder.string();
        const std::optional<hv::NodeRef> node = hv::LiveUpdater::nodeAtPath(path, tree);
        ASSERT_TRUE(node);
        const std::optional<hv::FolderRefresh> listed =
            hv::LiveUpdater::refreshFolder(hv::LiveUpdater::requestFor(tree, *node, path, false, &model),
                                           false, {}, hv::ObjectStamp::birthDivide());
        ASSERT_TRUE(listed);
        const hv::RefreshResult result = tree.applyListing(listed->listing, *node);
        model.noteListed(path, listed->listedAt, false);
        model.applyRefresh(result.remap, result.dropped);
        model.treeDidChange(0);
    }

    hv::test::TempDir dir;
    hvtest::ReportFixture fixture;
    std::vector<uint64_t> freed;
    /// How open() has seals computed; none: as the app does.
    hv::PendingSeal::Runner runSeal;
};

// Holds every seal's computation on a thread of its own until release(): what happens meanwhile happens
// while the seal is still being computed.
class HeldSeals {
public:
    HeldSeals() = default;
    HeldSeals(const HeldSeals&) = delete;
    HeldSeals& operator=(const HeldSeals&) = delete;
    ~HeldSeals() {
        release();
        for (std::thread& t : m_threads)
            t.join();
    }

    [[nodiscard]] hv::PendingSeal::Runner runner() {
        return [this](std::function<void()> task) {
            m_threads.emplace_back([this, task = std::move(task)] {
                m_gate.wait();
                task();
            });
        };
    }
    [[nodiscard]] size_t held() const { return m_threads.size(); }
    /// Any thread; once.
    void release() {
        if (!m_released.exchange(true)) m_gate.count_down();
    }

private:
    std::latch m_gate{1};
    std::atomic<bool> m_released{false};
    std::vector<std::thread> m_threads;
};

TEST_F(ReportEmptyingTest, ToTheTrashOfTheHomeAndPermanently) {
    for (const DeletionMode mode : {DeletionMode::moveToTrash, DeletionMode::permanent}) {
        SCOPED_TRACE(std::string(hv::rawValue(mode)));
        freed.clear();
        auto model = open();
        const hv::NodeRef gen = model->nodeAtPath((scanRoot() / "gen").string()).value();
        const uint64_t treeSaid = model->tree().size(gen);
        ASSERT_GT(treeSaid, 0u);
        model->collect(gen);
        empty(*model, mode);
        EXPECT_EQ(model->deletionPhase(), Phase::finished({treeSaid, 0, 1, 0, mode}));
        // What moved to the Trash is still on the disk: nothing was recovered.
        EXPECT_EQ(freed, std::vector<uint64_t>{mode == DeletionMode::permanent ? treeSaid : 0});
        EXPECT_TRUE(model->collected().empty());
        EXPECT_FALSE(fs::exists(scanRoot() / "gen"));
        EXPECT_TRUE(fs::exists(scanRoot() / "keep.txt"));
        const bool trashed = fs::exists(dataHome() / "Trash" / "files" / "gen");
        EXPECT_EQ(trashed, mode == DeletionMode::moveToTrash);
        if (trashed) fs::remove_all(dataHome() / "Trash");
        for (int i = 0; i < 20; ++i)
            dir.write("scan/gen/sub" + std::to_string(i % 4) + "/f" + std::to_string(i),
                      1000 + 4096 * size_t(i));
    }
}

TEST_F(ReportEmptyingTest, ItemsThatChangedAfterCollectingFreeNothingAndStayWhole) {
    // Collected, then renamed away, replaced by a link to a large file elsewhere, replaced by a link to
    // another folder, and a folder swapped with its sibling; only the untouched file is really removed.
    for (const DeletionMode mode : {DeletionMode::moveToTrash, DeletionMode::permanent}) {
        SCOPED_TRACE(std::string(hv::rawValue(mode)));
        startOver(dir.path() / "elsewhere");
        dir.write("scan/ren.bin", 500'000);
        dir.write("scan/sym.bin", 900'000);
        dir.write("scan/dir/inside.bin", 2'000'000);
        dir.write("scan/alpha/a1.bin", 3'000'000);
        dir.write("scan/beta/b.bin", 1'500'000);
        dir.write("scan/plain.bin", 40'960);
        dir.write("elsewhere/large.bin", 7'000'000);
        dir.write("elsewhere/folder/keep.bin", 8192);
        auto model = open();
        for (const char* name : {"ren.bin", "sym.bin", "dir", "alpha", "plain.bin"})
            model->collect(model->nodeAtPath((scanRoot() / name).string()).value());
        const uint64_t plainSize = model->collected().back().size;
        ASSERT_GT(plainSize, 0u);

        fs::rename(scanRoot() / "ren.bin", scanRoot() / "renamed.bin");
        fs::remove(scanRoot() / "sym.bin");
        fs::create_symlink(dir.path() / "elsewhere/large.bin", scanRoot() / "sym.bin");
        fs::remove_all(scanRoot() / "dir");
        fs::create_symlink(dir.path() / "elsewhere/folder", scanRoot() / "dir");
        fs::rename(scanRoot() / "alpha", scanRoot() / ".swap");
        fs::rename(scanRoot() / "beta", scanRoot() / "alpha");
        fs::rename(scanRoot() / ".swap", scanRoot() / "beta");

        empty(*model, mode);
        EXPECT_EQ(freed, std::vector<uint64_t>{mode == DeletionMode::permanent ? plainSize : 0});
        EXPECT_EQ(model->deletionPhase(), Phase::finished({plainSize, 3, 1, 1, mode})) << "ren.bin was gone";
        std::vector<std::string> left;
        for (const ReportModel::CollectedItem& item : model->collected()) {
            left.push_back(fs::path(item.path).filename().string());
            EXPECT_EQ(item.error, QString("Changed since it was put in the Waste bin")) << item.path;
        }
        EXPECT_EQ(left, (std::vector<std::string>{"sym.bin", "dir", "alpha"}));
        EXPECT_FALSE(fs::exists(scanRoot() / "plain.bin"));
        EXPECT_EQ(fs::file_size(scanRoot() / "renamed.bin"), 500'000u);
        EXPECT_TRUE(fs::is_symlink(scanRoot() / "sym.bin"));
        EXPECT_EQ(fs::file_size(dir.path() / "elsewhere/large.bin"), 7'000'000u);
        EXPECT_TRUE(fs::is_symlink(scanRoot() / "dir"));
        EXPECT_EQ(fs::file_size(dir.path() / "elsewhere/folder/keep.bin"), 8192u);
        EXPECT_EQ(fs::file_size(scanRoot() / "alpha/b.bin"), 1'500'000u);
        EXPECT_EQ(fs::file_size(scanRoot() / "beta/a1.bin"), 3'000'000u);
    }
}

// The allocated bytes of the files below the folders, each object once: what emptying can free of them.
uint64_t filesBelow(const std::vector<fs::path>& folders) {
    std::set<std::pair<dev_t, ino_t>> seen;
    uint64_t bytes = 0;
    for (const fs::path& folder : folders)
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
             ++it) {
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
                seen.insert({st.st_dev, st.st_ino}).second)
                bytes += uint64_t(st.st_blocks) * 512;
        }
    return bytes;
}

TEST_F(ReportEmptyingTest, OnlyTheObjectsCollectedGoAndFreedIsWhatTheDiskLost) {
    // After collecting: a file removed and written again (its inode number is usually given again), a folder
    // made again, a folder that gained files, a parent folder that became a link to a hard link outside, a
    // file whose data another link outside keeps, and a plain file.
    for (const DeletionMode mode : {DeletionMode::moveToTrash, DeletionMode::permanent}) {
        SCOPED_TRACE(std::string(hv::rawValue(mode)));
        const bool forGood = mode == DeletionMode::permanent;
        startOver(dir.path() / "out");
        dir.write("scan/rep.bin", 2'000'000);
        dir.write("scan/d/x.bin", 100'000);
        dir.write("scan/photos/p1.bin", 800'000);
        dir.write("scan/photos/p2.bin", 800'000);
        dir.write("scan/sub2/g.bin", 1'500'000);
        dir.write("scan/a1.bin", 3'000'000);
        dir.write("scan/p.bin", 1'000'000);
        dir.mkdir("out");
        fs::create_hard_link(scanRoot() / "a1.bin", dir.path() / "out/a1.link");
        auto model = open();
        for (const char* name : {"rep.bin", "d", "photos", "sub2/g.bin", "a1.bin", "p.bin"})
            model->collect(model->nodeAtPath((scanRoot() / name).string()).value());
        ASSERT_EQ(model->collected().size(), 6u);

        fs::remove(scanRoot() / "rep.bin");
        dir.write("scan/rep.bin", 2'500'000);
        fs::remove_all(scanRoot() / "d");
        dir.write("scan/d/x2.bin", 200'000);
        dir.write("scan/photos/new1.bin", 2'300'000);
        dir.write("scan/photos/later/new2.bin", 2'400'000);
        fs::rename(scanRoot() / "sub2", dir.path() / "out/sub2.old");
        fs::create_directory(dir.path() / "out/o2");
        fs::create_hard_link(dir.path() / "out/sub2.old/g.bin", dir.path() / "out/o2/g.bin");
        fs::create_directory_symlink(dir.path() / "out/o2", scanRoot() / "sub2");

        const std::vector<fs::path> walked{scanRoot(), dir.path() / "out"};
        const uint64_t before = filesBelow(walked);
        const uint64_t photosNow = filesBelow({scanRoot() / "photos"});
        empty(*model, mode);

        EXPECT_EQ(fs::file_size(scanRoot() / "rep.bin"), 2'500'000u);
        EXPECT_EQ(fs::file_size(scanRoot() / "d/x2.bin"), 200'000u);
        EXPECT_EQ(fs::file_size(dir.path() / "out/o2/g.bin"), 1'500'000u);
        EXPECT_EQ(fs::file_size(dir.path() / "out/a1.link"), 3'000'000u);
        EXPECT_FALSE(fs::exists(scanRoot() / "a1.bin"));
        EXPECT_FALSE(fs::exists(scanRoot() / "p.bin"));
        std::vector<std::string> left;
        for (const ReportModel::CollectedItem& item : model->collected())
            left.push_back(item.path.substr(scanRoot().string().size() + 1));
        EXPECT_EQ(left, (std::vector<std::string>{"rep.bin", "d", "sub2/g.bin"}));
        if (forGood) {
            // What appeared in the folder stays with the folders that hold it; what the tree recorded goes.
            EXPECT_EQ(fs::file_size(scanRoot() / "photos/new1.bin"), 2'300'000u);
            EXPECT_EQ(fs::file_size(scanRoot() / "photos/later/new2.bin"), 2'400'000u);
            EXPECT_FALSE(fs::exists(scanRoot() / "photos/p1.bin"));
            EXPECT_FALSE(fs::exists(scanRoot() / "photos/p2.bin"));
            ASSERT_EQ(freed.size(), 1u);
            EXPECT_EQ(freed[0], before - filesBelow(walked));
        } else {
            // To the Trash the folder moves whole, to be put back as it is; what moved counts.
            EXPECT_FALSE(fs::exists(scanRoot() / "photos"));
            EXPECT_TRUE(fs::exists(dataHome() / "Trash/files/photos/later/new2.bin"));
            EXPECT_EQ(filesBelow({dataHome() / "Trash/files/photos"}), photosNow);
            const uint64_t moved = filesBelow({dataHome() / "Trash/files"});
            EXPECT_EQ(model->deletionPhase().freed(), moved);
            EXPECT_EQ(freed, std::vector<uint64_t>{0});
        }
    }
}

TEST_F(ReportEmptyingTest, AFolderThatGainedFilesSaysHowManyWereLeftInPlace) {
    dir.write("scan/photos/p1.bin", 800'000);
    auto model = open();
    model->collect(model->nodeAtPath((scanRoot() / "photos").string()).value());
    dir.write("scan/photos/new1.bin", 300'000);
    dir.write("scan/photos/later/new2.bin", 400'000);
    empty(*model, DeletionMode::permanent);
    EXPECT_TRUE(model->collected().empty());
    EXPECT_EQ(model->notice(), hvtest::isolatingNames("2 items in “photos” may have changed since the scan "
                                                      "read them and were left in place."));
    EXPECT_FALSE(fs::exists(scanRoot() / "photos/p1.bin"));
    EXPECT_TRUE(fs::exists(scanRoot() / "photos/later/new2.bin"));
    // Back in the tree, to be read again: the folder is still there.
    EXPECT_FALSE(model->tree()
                     .flags(model->nodeAtPath((scanRoot() / "photos").string()).value())
                     .contains(hv::NodeFlags::removed));
}

// Each kind of outcome is told: a folder left with new items in it is not passed over because another item
// changed and was kept.
TEST_F(ReportEmptyingTest, AFolderLeftWithNewItemsIsToldBesideAnItemThatChanged) {
    dir.write("scan/photos/p1.bin", 800'000);
    dir.write("scan/single.bin", 200'000);
    auto model = open();
    for (const char* name : {"photos", "single.bin"})
        model->collect(model->nodeAtPath((scanRoot() / name).string()).value());
    dir.write("scan/photos/new1.bin", 300'000);
    fs::remove(scanRoot() / "single.bin");
    dir.write("scan/single.bin", 300'000);
    empty(*model, DeletionMode::permanent);
    EXPECT_EQ(
        model->notice(),
        hvtest::isolatingNames("“single.bin” changed on disk after it went into the Waste bin, so nothing "
                               "of it was removed. Put it in again to delete it as it is now. 1 item in "
                               "“photos” may have changed since the scan read it and was left in "
                               "place."))
        << model->notice().value_or(QString()).toStdString();
    EXPECT_FALSE(fs::exists(scanRoot() / "photos/p1.bin"));
    EXPECT_TRUE(fs::exists(scanRoot() / "photos/new1.bin"));
    EXPECT_EQ(fs::file_size(scanRoot() / "single.bin"), 300'000u);
}

// Files replaced inside a folder between the scan and the collect (the same inode number given again) were
// never seen: each entry is checked against when the tree read its own folder, not against the collect.
TEST_F(ReportEmptyingTest, EntriesReplacedBeforeTheFolderWasCollectedStay) {
    for (const DeletionMode mode : {DeletionMode::moveToTrash, DeletionMode::permanent}) {
        SCOPED_TRACE(std::string(hv::rawValue(mode)));
        startOver(dir.path() / "out");
        dir.write("scan/photos/x.bin", 1'000'000);
        dir.write("scan/photos/keep.bin", 300'000);
        dir.write("scan/photos/sub/y.bin", 1'000'000);
        auto model = open();
        (void)hv::ObjectStamp::birthDivide(); // what is made now is born after the scan's reading
        for (const char* name : {"photos/x.bin", "photos/sub/y.bin"}) {
            fs::remove(scanRoot() / name);
            dir.write(std::string("scan/") + name, 1'600'000);
        }
        model->collect(model->nodeAtPath((scanRoot() / "photos").string()).value());
        ASSERT_EQ(model->collected().size(), 1u);
        const uint64_t before = filesBelow({scanRoot()});
        empty(*model, mode);

        if (mode == DeletionMode::permanent) {
            EXPECT_EQ(fs::file_size(scanRoot() / "photos/x.bin"), 1'600'000u);
            EXPECT_EQ(fs::file_size(scanRoot() / "photos/sub/y.bin"), 1'600'000u);
            EXPECT_FALSE(fs::exists(scanRoot() / "photos/keep.bin"));
            ASSERT_EQ(freed.size(), 1u);
            EXPECT_EQ(freed[0], before - filesBelow({scanRoot()}));
            EXPECT_EQ(model->notice(),
                      hvtest::isolatingNames("2 items in “photos” may have changed since the "
                                             "scan read them and were left in place."));
        } else {
            // The Trash gives a folder back whole, with what appeared in it.
            EXPECT_TRUE(fs::exists(dataHome() / "Trash/files/photos/sub/y.bin"));
        }
    }
}

// What cannot be examined when it is collected never goes into the bin: a later object made under its
// name, perhaps with its inode number, would otherwise be emptied in its place.
TEST_F(ReportEmptyingTest, AnItemAlreadyGoneWhenCollectedIsRefusedAndItsFolderReadAgain) {
    dir.write("scan/rep.bin", 2'000'000);
    auto model = open();
    std::vector<std::string> reread;
    model->setOnItemsChanged([&](const std::vector<std::string>& folders, bool) {
        reread.insert(reread.end(), folders.begin(), folders.end());
    });
    fs::remove(scanRoot() / "rep.bin");
    model->collect(model->nodeAtPath((scanRoot() / "rep.bin").string()).value());
    EXPECT_TRUE(model->collected().empty());
    EXPECT_EQ(model->notice(),
              hvtest::isolatingNames(
                  "“rep.bin” can't be found or examined on disk. Its folder is being read again."));
    EXPECT_EQ(reread, std::vector<std::string>{scanRoot().string()});
    dir.write("scan/rep.bin", 2'600'000);
    model->startDeletion(DeletionMode::permanent);
    fixture.scheduler->advance(3s);
    EXPECT_EQ(fs::file_size(scanRoot() / "rep.bin"), 2'600'000u);
}

// Quit Anyway in the middle of a big folder: the removal stops there, and what the app says it freed is
// what the disk lost, to the byte.
TEST_F(ReportEmptyingTest, AQuitStopsTheRemovalAndCountsWhatTheDiskLost) {
    for (int i = 0; i < 10000; ++i)
        dir.write("scan/many/f" + std::to_string(i), 1);
    auto model = open();
    model->collect(model->nodeAtPath((scanRoot() / "many").string()).value());
    const uint64_t before = filesBelow({scanRoot()});
    model->startDeletion(DeletionMode::permanent);
    fixture.scheduler->advance(3s);
    // Somewhere inside the folder, not before it and not after it.
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return filesBelow({scanRoot()}) < before; }));
    model->settleForQuit(3s);
    const uint64_t lost = before - filesBelow({scanRoot()});
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(before - filesBelow({scanRoot()}), lost) << "nothing is removed after the quit settled";
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0], lost);
}

TEST_F(ReportEmptyingTest, AnItemTheTreeRecordsNoIdentityForIsNotDeleted) {
    // As a scan saved before identities were recorded loads: its tree has no device for its inodes.
    for (const DeletionMode mode : {DeletionMode::moveToTrash, DeletionMode::permanent}) {
        SCOPED_TRACE(std::string(hv::rawValue(mode)));
        freed.clear();
        auto model = open([](hv::FileTree& tree) { hv::TreeWriter(tree).setDevice(0); });
        model->collect(model->nodeAtPath((scanRoot() / "keep.txt").string()).value());
        empty(*model, mode);
        EXPECT_EQ(freed, std::vector<uint64_t>{0});
        ASSERT_EQ(model->collected().size(), 1u);
        EXPECT_EQ(model->collected()[0].error,
                  QString("Can't be checked against the scan: scan again to delete it"));
        EXPECT_TRUE(fs::exists(scanRoot() / "keep.txt"));
    }
}

TEST_F(ReportEmptyingTest, AFolderHoldingAMountPointLeavesTheOtherFileSystemAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    dir.mkdir("scan/gen/mnt");
    hv::test::ScopedTmpfs tmpfs(scanRoot() / "gen" / "mnt");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.failure();
    dir.write("scan/gen/mnt/other.bin", 8192);
    auto model = open();
    const hv::NodeRef gen = model->nodeAtPath((scanRoot() / "gen").string()).value();
    const uint64_t treeSaid = model->tree().size(gen);
    model->collect(gen);
    empty(*model, DeletionMode::permanent);
    // What went before the mount was met counts; the item stays at what is left of it.
    EXPECT_EQ(model->deletionPhase(), Phase::finished({treeSaid, 1, 0, 0, DeletionMode::permanent}));
    EXPECT_EQ(freed, std::vector<uint64_t>{treeSaid});
    ASSERT_EQ(model->collected().size(), 1u);
    EXPECT_EQ(model->collected()[0].size, 0u);
    const QString error = model->collected()[0].error.value_or(QString());
    EXPECT_TRUE(error.contains("another file system")) << error.toStdString();
    EXPECT_TRUE(fs::exists(scanRoot() / "gen" / "mnt" / "other.bin"));
    EXPECT_EQ(model->notice(), "1 item couldn't be removed.");
}

// A folder in the bin loses only what the tree recorded below it when it was collected: a rescan (or any
// reading since) that records anything else there leaves it whole, with a notice; one that records the same
// lets it go whole.
TEST_F(ReportEmptyingTest, AFolderReadAgainSinceItWasCollectedLosesOnlyWhatItHeldThen) {
    struct Case {
        const char* name;
        std::function<void()> change;
        bool goes;
    } cases[] = {
        {"nothing changed", [] {}, true},
        {"a file written deep inside", [&] { dir.write("scan/photos/sub/new.bin", 50'000); }, false},
        {"a file replaced under its name, the old one kept elsewhere",
         [&] {
             fs::rename(scanRoot() / "photos/sub/y.bin", dir.path() / "out/y.old");
             dir.write("scan/photos/sub/y.bin", 70'000);
         },
         false},
        {"an older file and a folder moved in",
         [&] {
             fs::rename(dir.path() / "out/older.bin", scanRoot() / "photos/sub/older.bin");
             fs::rename(dir.path() / "out/olddir", scanRoot() / "photos/sub/olddir");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver(dir.path() / "out");
        dir.write("out/older.bin", 40'000);
        dir.write("out/olddir/o.bin", 30'000);
        dir.write("scan/photos/p1.bin", 100'000);
        dir.write("scan/photos/sub/y.bin", 60'000);
        auto before = open();
        before->collect(before->nodeAtPath((scanRoot() / "photos").string()).value());
        ASSERT_EQ(before->collected().size(), 1u);
        c.change();
        auto rescanned = open();
        rescanned->restoreCollected(before->collectedPaths(), before->collectedStamps());
        ASSERT_EQ(rescanned->collected().size(), 1u);
        const std::set<std::string> onDisk = [&] {
            std::set<std::string> all;
            for (const auto& entry : fs::recursive_directory_iterator(scanRoot() / "photos"))
                all.insert(entry.path().string());
            return all;
        }();
        empty(*rescanned, DeletionMode::permanent);
        EXPECT_TRUE(rescanned->collected().empty());
        if (c.goes) {
            EXPECT_FALSE(fs::exists(scanRoot() / "photos"));
            continue;
        }
        for (const std::string& path : onDisk)
            EXPECT_TRUE(fs::exists(path)) << path << " was removed";
        EXPECT_EQ(rescanned->notice(),
                  hvtest::isolatingNames("“photos” changed on disk after it went into the "
                                         "Waste bin and was left in place. Put it in "
                                         "again to delete it."));
    }
}

// A file replaced under its name with its inode number given again reads the same to the rescan: the seal
// matches, and the reading kept with it (not the rescan's, which saw the new file) tells the new file from
// the one collected.
TEST_F(ReportEmptyingTest, AFileReplacedInABinFolderUnderItsInodeNumberStaysAfterARescan) {
    dir.write("scan/photos/p1.bin", 100'000);
    dir.write("scan/photos/sub/y.bin", 60'000);
    auto before = open();
    before->collect(before->nodeAtPath((scanRoot() / "photos").string()).value());
    ASSERT_EQ(before->collected().size(), 1u);
    const auto inode = fs::status(scanRoot() / "photos/sub/y.bin").type() == fs::file_type::regular
                           ? hv::ObjectStamp::take(AT_FDCWD, (scanRoot() / "photos/sub/y.bin").c_str())
                           : std::nullopt;
    (void)hv::ObjectStamp::birthDivide(); // what is made now is born after the collect's readings
    fs::remove(scanRoot() / "photos/sub/y.bin");
    dir.write("scan/photos/sub/y.bin", 70'000);
    const auto now = hv::ObjectStamp::take(AT_FDCWD, (scanRoot() / "photos/sub/y.bin").c_str());
    if (!inode || !now || now->identity != inode->identity)
        GTEST_SKIP() << "this file system did not give the inode number again";
    auto rescanned = open();
    rescanned->restoreCollected(before->collectedPaths(), before->collectedStamps());
    empty(*rescanned, DeletionMode::permanent);
    EXPECT_EQ(fs::file_size(scanRoot() / "photos/sub/y.bin"), 70'000u);
    EXPECT_FALSE(fs::exists(scanRoot() / "photos/p1.bin"));
    EXPECT_EQ(rescanned->notice(),
              hvtest::isolatingNames(
                  "1 item in “photos” may have changed since the scan read it and was left in place."));
}

// Where timestamps count whole seconds, an entry changed in the tick of its folder's reading cannot be told
// from a newer one under its inode number: it stays, and the notice says why and what to do, not that it
// changed.
TEST_F(ReportEmptyingTest, EntriesTooNewForACoarseClockStayWithANoticeThatSaysWhy) {
    hv::test::ScopedLoopImage image(dir.path() / "ext2.img", scanRoot(), "ext2", {"-q", "-F", "-I", "128"});
    if (!image.mounted()) GTEST_SKIP() << image.failure();
    dir.write("scan/photos/p0.bin", 100'000);
    dir.mkdir("scan/photos/sub");
    // photos itself is older than the tick; sub gains a file just before the scan.
    std::this_thread::sleep_for(2100ms);
    dir.write("scan/photos/sub/n1.bin", 100'000);
    auto model = open();
    model->collect(model->nodeAtPath((scanRoot() / "photos").string()).value());
    ASSERT_EQ(model->collected().size(), 1u) << model->notice().value_or(QString()).toStdString();
    empty(*model, DeletionMode::permanent);
    EXPECT_FALSE(fs::exists(scanRoot() / "photos/p0.bin"));
    EXPECT_TRUE(fs::exists(scanRoot() / "photos/sub/n1.bin"));
    EXPECT_EQ(
        model->notice(),
        hvtest::isolatingNames("1 item in “photos” was too new for this disk's clock to prove and was "
                               "left in place. Put “photos” in the Waste bin again to delete all of it."));
}

// FAT and exFAT (and FUSE) number files as they are met: after the disk is mounted again a saved bin's
// numbers prove nothing. Its items leave the bin with a notice that says so and what to do.
TEST_F(ReportEmptyingTest, ASavedBinOnADiskThatRenumbersItsFilesSaysToScanAgain) {
    startOver(dir.path() / "out"); // FUSE mounts only on an empty folder
    fs::create_directories(scanRoot());
    hv::test::ScopedLoopImage kernel(dir.path() / "k.img", scanRoot(), "exfat", {});
    std::unique_ptr<hv::test::ScopedLoopImage> fuse;
    if (!kernel.mounted()) {
        // Without the kernel's exFAT, through FUSE on a loop device, as exfat-fuse mounts it.
        if (::geteuid() != 0) GTEST_SKIP() << kernel.failure();
        const fs::path image = dir.path() / "f.img";
        { std::ofstream(image, std::ios::binary); }
        fs::resize_file(image, 64u << 20);
        if (!hv::test::runQuietly("mkfs.exfat", {image.string()}).empty() ||
            !hv::test::runQuietly("mount",
                                  {"-t", "exfat-fuse", "-o", "loop", image.string(), scanRoot().string()})
                 .empty())
            GTEST_SKIP() << "neither the kernel's exFAT nor exfat-fuse mounts here";
    }
    struct Unmount {
        fs::path at;
        bool fuse;
        ~Unmount() {
            if (fuse) (void)hv::test::runQuietly("umount", {"-l", at.string()});
        }
    } unmount{scanRoot(), !kernel.mounted()};
    EXPECT_FALSE(hv::ObjectStamp::numbersOutliveMounts(scanRoot().c_str()));
    EXPECT_TRUE(hv::ObjectStamp::numbersOutliveMounts(dir.path().c_str()));
    dir.write("scan/photos/p1.bin", 100'000);
    dir.write("scan/p2.bin", 100'000);
    std::this_thread::sleep_for(2100ms); // past the whole-second tick of the file times
    auto before = open();
    before->collect(before->nodeAtPath((scanRoot() / "photos").string()).value());
    before->collect(before->nodeAtPath((scanRoot() / "p2.bin").string()).value());
    ASSERT_EQ(before->collected().size(), 2u) << before->notice().value_or(QString()).toStdString();
    auto reopened = open({}, true);
    reopened->restoreCollected(before->collectedPaths(), before->collectedStamps());
    EXPECT_TRUE(reopened->collected().empty());
    EXPECT_EQ(reopened->notice(),
              "2 items were taken out of the Waste bin: they can't be checked on this disk. "
              "Its file numbers can change when it is mounted again: scan it again before "
              "deleting from it.");
}

} // namespace

namespace {

// A collected folder is sealed on another thread from the tree as it was at the collect. Whatever lands
// while that runs (a live refresh into the folder, an uncollect, the emptying itself) must neither get into
// the seal nor let the emptying remove anything the collect did not record.
TEST_F(ReportEmptyingTest, WhatLandsWhileTheSealIsComputedGetsNeitherIntoItNorDeleted) {
    struct Case {
        const char* name;
        std::function<void(ReportModel&, HeldSeals&)> whileHeld;
        /// Below photos, what is on disk after the emptying.
        std::set<std::string> left;
    } cases[] = {
        {"a live refresh brings a new file into the folder",
         [&](ReportModel& model, HeldSeals&) {
             dir.write("scan/photos/sub/new.bin", 20'000);
             refresh(model, scanRoot() / "photos/sub");
         },
         {"p1.bin", "sub", "sub/new.bin", "sub/y.bin"}},
        {"a live refresh finds a file of the folder gone",
         [&](ReportModel& model, HeldSeals&) {
             fs::remove(scanRoot() / "photos/sub/y.bin");
             refresh(model, scanRoot() / "photos/sub");
         },
         {"p1.bin", "sub"}},
        {"uncollected, refreshed with a new file and collected again",
         [&](ReportModel& model, HeldSeals& seals) {
             const hv::NodeRef photos = model.nodeAtPath((scanRoot() / "photos").string()).value();
             model.uncollect(photos);
             ASSERT_TRUE(model.collected().empty());
             dir.write("scan/photos/sub/new.bin", 20'000);
             refresh(model, scanRoot() / "photos/sub");
             model.collect(model.nodeAtPath((scanRoot() / "photos").string()).value());
             ASSERT_EQ(model.collected().size(), 1u);
             EXPECT_EQ(seals.held(), 2u) << "the second collect is sealed on its own";
         },
         {}},
        {"the emptying is asked for",
         [&](ReportModel& model, HeldSeals& seals) {
             // Let go only once the emptying has had time to reach the seal and wait for it.
             std::thread releaser([&] {
                 std::this_thread::sleep_for(100ms);
                 seals.release();
             });
             empty(model, DeletionMode::permanent);
             releaser.join();
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver(dir.path() / "out");
        dir.write("scan/photos/p1.bin", 100'000);
        dir.write("scan/photos/sub/y.bin", 60'000);
        HeldSeals seals;
        runSeal = seals.runner();
        auto model = open();
        const hv::NodeRef photos = model->nodeAtPath((scanRoot() / "photos").string()).value();
        // Before the collect no folder was listed since the scan: each reads as the scan read it.
        const std::optional<std::chrono::system_clock::time_point> scanRead =
            model->source()->recordedSince();
        model->collect(photos);
        ASSERT_EQ(model->collected().size(), 1u);
        ASSERT_EQ(seals.held(), 1u);
        const ReportModel::CollectedItem first = model->collected().front();
        const hv::ContentsSeal atCollect =
            hv::RecordedContents::fromTree(model->tree(), photos, [&](hv::NodeRef) {
                return scanRead;
            })->seal();

        c.whileHeld(*model, seals);
        seals.release();
        ASSERT_TRUE(first.seal.get());
        EXPECT_EQ(*first.seal.get(), atCollect);
        if (!model->deletionPhase().is(Phase::Case::finished)) empty(*model, DeletionMode::permanent);

        std::set<std::string> left;
        if (fs::exists(scanRoot() / "photos"))
            for (const auto& entry : fs::recursive_directory_iterator(scanRoot() / "photos"))
                left.insert(entry.path().lexically_relative(scanRoot() / "photos").string());
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(fs::exists(scanRoot() / "photos"), !c.left.empty());
    }
}

} // namespace
