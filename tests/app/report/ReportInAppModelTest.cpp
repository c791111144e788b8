#include "ReportFixture.h"
#include "delete/ObjectStamp.h"
#include "fakes/ModelHarness.h"
#include "tree/TreeWriter.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportInAppModelTest, TheAppModelKeepsOneReportModelPerTreeWithTheBinRestored) {
    hvtest::ModelHarness harness;
    auto app = harness.make();
    hv::ThemeIconProvider icons;
    // The bin's items are looked for on disk too: the folder exists there.
    const hv::test::TempDir dir;
    const std::string root = dir.mkdir("proj").string();
    dir.mkdir("proj/docs");
    auto source = hv::Source::forFolder(root, icons);
    std::shared_ptr<hv::FileTree> tree = hv::test::buildTree(root, hvtest::ReportFixture::standardTree());
    // Made up, not scanned: without recorded identities, the folder on disk is not told apart from it.
    hv::TreeWriter(*tree).setDevice(0);
    source->setState(hv::Source::State::scanned(tree));
    source->setRecordedSince(hv::ObjectStamp::birthDivide()); // after the folders were made
    source->setPendingCollected({root + "/docs", root + "/gone"}, {});

    const auto handle = app->reportModel(source);
    const auto report = std::dynamic_pointer_cast<hv::ReportModel>(handle);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->shownTree(), tree.get());
    EXPECT_EQ(report->collectedPaths(), std::vector<std::string>{root + "/docs"});
    EXPECT_EQ(report->notice(), "1 item in the Waste bin no longer exists.");
    EXPECT_TRUE(source->pendingCollectedPaths().empty());
    EXPECT_TRUE(app->hasCollectedItems());
    EXPECT_EQ(app->reportModel(source), handle);
}

} // namespace
