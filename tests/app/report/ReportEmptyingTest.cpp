// Emptying the Waste bin for real: a generated folder, scanned, collected and deleted through the engine.
#include "ReportFixture.h"
#include "SystemFixtures.h"
#include "delete/ObjectStamp.h"
#include "fakes/EventWait.h"
#include "platform/linux/EngineItemDeleter.h"
#include "scan/DiskScanner.h"
#include "tree/TreeWriter.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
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
    std::shared_ptr<ReportModel> open(const std::function<void(hv::FileTree&)>& adjust = {}) {
        std::shared_ptr<hv::FileTree> tree = hv::DiskScanner(scanRoot().string(), hv::ScanOptions()).run();
        if (adjust) adjust(*tree);
        auto deleter = std::make_shared<hv::EngineItemDeleter>(hv::Trash(dataHome().string(), ::getuid()));
        auto services = fixture.services(deleter);
        services.stampOnDisk = nullptr; // the real disk
        auto model = std::make_shared<ReportModel>(hv::Source::forFolder(scanRoot().string(), fixture.icons),
                                                   std::move(tree), services);
        model->setOnDeleted([this](uint64_t bytes) { freed.push_back(bytes); });
        return model;
    }

    void empty(ReportModel& model, DeletionMode mode) {
        model.startDeletion(mode);
        fixture.scheduler->advance(3s);
        ASSERT_TRUE(
            hvtest::processEventsUntil([&] { return model.deletionPhase().is(Phase::Case::finished); }));
    }

    [[nodiscard]] fs::path scanRoot() const { return dir.path() / "scan"; }
    [[nodiscard]] fs::path dataHome() const { return dir.path() / "home" / ".local" / "share"; }

    hv::test::TempDir dir;
    hvtest::ReportFixture fixture;
    std::vector<uint64_t> freed;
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
        EXPECT_EQ(model->deletionPhase(), Phase::finished(treeSaid, 0));
        EXPECT_EQ(freed, std::vector<uint64_t>{treeSaid});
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
        freed.clear();
        fs::remove_all(scanRoot());
        fs::remove_all(dir.path() / "elsewhere");
        fs::remove_all(dataHome());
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
        EXPECT_EQ(freed, std::vector<uint64_t>{plainSize});
        EXPECT_EQ(model->deletionPhase(), Phase::finished(plainSize, 3));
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
    // Collected moments later, an object made just before may read as made after: the clock that births
    // come from can lag by some milliseconds.
    (void)hv::ObjectStamp::birthDivide();
    auto model = open();
    const hv::NodeRef gen = model->nodeAtPath((scanRoot() / "gen").string()).value();
    const uint64_t treeSaid = model->tree().size(gen);
    model->collect(gen);
    empty(*model, DeletionMode::permanent);
    // What went before the mount was met counts; the item stays at what is left of it.
    EXPECT_EQ(model->deletionPhase(), Phase::finished(treeSaid, 1));
    EXPECT_EQ(freed, std::vector<uint64_t>{treeSaid});
    ASSERT_EQ(model->collected().size(), 1u);
    EXPECT_EQ(model->collected()[0].size, 0u);
    const QString error = model->collected()[0].error.value_or(QString());
    EXPECT_TRUE(error.contains("another file system")) << error.toStdString();
    EXPECT_TRUE(fs::exists(scanRoot() / "gen" / "mnt" / "other.bin"));
    EXPECT_EQ(model->notice(), "Some files were not deleted.");
}

} // namespace
