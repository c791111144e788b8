// Emptying the Waste bin for real: a generated folder, scanned, collected and deleted through the engine.
#include "ReportFixture.h"
#include "SystemFixtures.h"
#include "fakes/EventWait.h"
#include "platform/linux/EngineItemDeleter.h"
#include "scan/DiskScanner.h"

#include <filesystem>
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
    std::shared_ptr<ReportModel> open() {
        std::shared_ptr<hv::FileTree> tree = hv::DiskScanner(scanRoot().string(), hv::ScanOptions()).run();
        auto deleter = std::make_shared<hv::EngineItemDeleter>(hv::Trash(dataHome().string(), ::getuid()));
        auto services = fixture.services(deleter);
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

TEST_F(ReportEmptyingTest, AFolderHoldingAMountPointLeavesTheOtherFileSystemAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    dir.mkdir("scan/gen/mnt");
    hv::test::ScopedTmpfs tmpfs(scanRoot() / "gen" / "mnt");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.failure();
    dir.write("scan/gen/mnt/other.bin", 8192);
    auto model = open();
    const hv::NodeRef gen = model->nodeAtPath((scanRoot() / "gen").string()).value();
    model->collect(gen);
    empty(*model, DeletionMode::permanent);
    EXPECT_EQ(model->deletionPhase(), Phase::finished(0, 1));
    EXPECT_EQ(freed, std::vector<uint64_t>{0});
    ASSERT_EQ(model->collected().size(), 1u);
    const QString error = model->collected()[0].error.value_or(QString());
    EXPECT_TRUE(error.contains("another file system")) << error.toStdString();
    EXPECT_TRUE(fs::exists(scanRoot() / "gen" / "mnt" / "other.bin"));
    EXPECT_EQ(model->notice(), "Some files were not deleted");
}

} // namespace
