/*
 * Checks how a ReportModel moves between places. navigate, zoomOut, goBack and goForward change
 * the focus and the optional small-items page, record Places on the back and forward stacks, raise
 * the layout version and clear the hovers. A shown hidden-space view is left before any other move
 * is made. The tests also check which node the hovers make the target, what opening the hover
 * does, and which folder a terminal opens in.
 */
#include "ReportFixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using hv::NodeRef;
using hv::ReportModel;
using hv::SegmentKey;
using hvtest::at;

namespace {

// Nodes of the standard tree beyond those the shared fixture names.
class ReportNavigationTest : public hvtest::StandardReportTest {
protected:
    NodeRef small = at(*model, "small");
    NodeRef s1 = at(*model, "small/s1");
    NodeRef file = at(*model, "file.bin");
};

TEST_F(ReportNavigationTest, StartsAtTheRootWithItsLayoutAtVersionZero) {
    EXPECT_EQ(model->focus(), root);
    EXPECT_FALSE(model->subsetStart());
    EXPECT_EQ(model->layoutVersion(), 0);
    EXPECT_EQ(model->layout().focus(), root);
    EXPECT_FALSE(model->layout().topLevel().empty());
    EXPECT_TRUE(model->isAtTop());
    EXPECT_EQ(model->deletionPhase(), ReportModel::DeletionPhase::idle());
}

TEST_F(ReportNavigationTest, NavigatingRecordsHistoryClearsHoversAndKeepsTheMenuTarget) {
    model->setChartHover(SegmentKey::node(big));
    model->setListHover(SegmentKey::node(file));
    model->setChartMenuTarget(SegmentKey::node(big));
    QSignalSpy forward(model.get(), &ReportModel::forwardStackChanged);
    // The third argument records history, so the root goes on the back stack.
    model->navigate(big, std::nullopt, true);
    EXPECT_EQ(model->focus(), big);
    EXPECT_EQ(model->layoutVersion(), 1);
    EXPECT_EQ(model->backStack(), (std::vector<ReportModel::Place>{{root, std::nullopt}}));
    // The forward stack was already empty, yet clearing it still emits forwardStackChanged once.
    EXPECT_EQ(forward.count(), 1) << "clearing an empty forward stack still notifies";
    EXPECT_FALSE(model->chartHover());
    EXPECT_FALSE(model->listHover());
    // The menu target survives navigation, though both hovers are cleared.
    EXPECT_EQ(model->chartMenuTarget(), SegmentKey::node(big));
    EXPECT_FALSE(model->isAtTop());
}

TEST_F(ReportNavigationTest, TheSamePlaceWritesNoHistoryAndKeepsTheVersion) {
    model->navigate(big, std::nullopt, true);
    QSignalSpy layout(model.get(), &ReportModel::layoutChanged);
    // Navigating to the current place leaves history, version and layoutChanged untouched.
    model->navigate(big, std::nullopt, true);
    EXPECT_EQ(model->backStack().size(), 1u);
    EXPECT_EQ(model->layoutVersion(), 1);
    EXPECT_EQ(layout.count(), 0);
}

TEST_F(ReportNavigationTest, TheSamePlaceWithTheHiddenViewShownOnlyTurnsItOff) {
    model->setShowsHiddenInfo(true);
    // With the hidden view shown, navigating to the current place only turns the view off: no
    // history and no new layout.
    model->navigate(root, std::nullopt, true);
    EXPECT_FALSE(model->showsHiddenInfo());
    EXPECT_TRUE(model->backStack().empty());
    EXPECT_EQ(model->layoutVersion(), 0);
}

TEST_F(ReportNavigationTest, ZoomOutFromAPageThenGoBackReturnsToThePage) {
    // Opens small's page starting at s1.
    model->navigate(small, s1, true);
    ASSERT_EQ(model->subsetStart(), s1);
    // Zooming out of a page keeps the folder and drops the page, and the page becomes a place to
    // go back to.
    model->zoomOut();
    EXPECT_EQ(model->focus(), small);
    EXPECT_FALSE(model->subsetStart());
    model->goBack();
    EXPECT_EQ(model->focus(), small);
    EXPECT_EQ(model->subsetStart(), s1);
    // The forward stack holds the place without its page, the one just left.
    EXPECT_EQ(model->forwardStack(), (std::vector<ReportModel::Place>{{small, std::nullopt}}));
    model->goForward();
    EXPECT_FALSE(model->subsetStart());
}

TEST_F(ReportNavigationTest, ZoomOutClimbsToTheParentAndDoesNothingAtTheTop) {
    // false records no history, so only the zoom-outs below move.
    model->navigate(deep, std::nullopt, false);
    model->zoomOut();
    EXPECT_EQ(model->focus(), big);
    model->zoomOut();
    EXPECT_EQ(model->focus(), root);
    // At the top zoomOut changes nothing, not even the version.
    const auto version = model->layoutVersion();
    model->zoomOut();
    EXPECT_EQ(model->layoutVersion(), version);
    EXPECT_TRUE(model->isAtTop());
}

TEST_F(ReportNavigationTest, GoBackOnAnEmptyStackStillNotifies) {
    QSignalSpy back(model.get(), &ReportModel::backStackChanged);
    // With nothing to go back to, goBack keeps the focus and the forward stack but still emits
    // backStackChanged.
    model->goBack();
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(model->focus(), root);
    EXPECT_TRUE(model->forwardStack().empty());
}

TEST_F(ReportNavigationTest, GoBackLeavesTheHiddenViewFirstAndGoForwardTurnsItOff) {
    model->navigate(big, std::nullopt, true);
    model->setShowsHiddenInfo(true);
    // The first goBack only closes the hidden view and stays on big; the next one moves.
    model->goBack();
    EXPECT_FALSE(model->showsHiddenInfo());
    EXPECT_EQ(model->focus(), big) << "only the hidden view was left";
    model->goBack();
    EXPECT_EQ(model->focus(), root);
    model->setShowsHiddenInfo(true);
    // goForward both turns the hidden view off and moves forward to big.
    model->goForward();
    EXPECT_FALSE(model->showsHiddenInfo());
    EXPECT_EQ(model->focus(), big);
    EXPECT_EQ(model->backStack(), (std::vector<ReportModel::Place>{{root, std::nullopt}}));
}

TEST_F(ReportNavigationTest, TargetNodePrecedence) {
    struct Case {
        const char* name;
        std::optional<SegmentKey> chart;
        std::optional<SegmentKey> list;
        NodeRef expected;
    };
    // The chart hover wins over the legend's even when it names no node: small items and hidden
    // space fall back to the focus, root.
    const Case cases[] = {
        {"nothing hovered", std::nullopt, std::nullopt, root},
        {"chart node", SegmentKey::node(big), SegmentKey::node(file), big},
        {"chart small items hide the legend", SegmentKey::smaller(small), SegmentKey::node(file), root},
        {"chart hidden space", SegmentKey::hidden(), std::nullopt, root},
        {"legend node", std::nullopt, SegmentKey::node(file), file},
        {"legend small items", std::nullopt, SegmentKey::smaller(small), root},
    };
    for (const Case& c : cases) {
        model->setChartHover(c.chart);
        model->setListHover(c.list);
        EXPECT_EQ(model->targetNode(), c.expected) << c.name;
    }
}

TEST_F(ReportNavigationTest, OpenHovered) {
    struct Case {
        const char* name;
        std::optional<SegmentKey> chart;
        std::optional<SegmentKey> list;
        bool isDirectory;
        NodeRef focus;
        std::optional<NodeRef> page;
    };
    const NodeRef firstSmall = model->layout().segment(SegmentKey::smaller(small))->firstMerged.value();
    const Case cases[] = {
        {"folder", SegmentKey::node(big), std::nullopt, true, big, std::nullopt},
        {"legend folder", std::nullopt, SegmentKey::node(big), true, big, std::nullopt},
        {"file", SegmentKey::node(file), std::nullopt, false, root, std::nullopt},
        {"hidden space", SegmentKey::hidden(), std::nullopt, false, root, std::nullopt},
        {"nothing", std::nullopt, std::nullopt, false, root, std::nullopt},
        {"small items", SegmentKey::smaller(small), std::nullopt, true, small, firstSmall},
    };
    for (const Case& c : cases) {
        auto m = fixture.folderReport();
        m->setChartHover(c.chart);
        m->setListHover(c.list);
        EXPECT_EQ(m->hoverIsDirectory(), c.isDirectory) << c.name;
        m->openHovered();
        EXPECT_EQ(m->focus(), c.focus) << c.name;
        EXPECT_EQ(m->subsetStart(), c.page) << c.name;
        // Only the cases that changed the focus write one back entry.
        EXPECT_EQ(m->backStack().size(), c.focus == root ? 0u : 1u) << c.name;
    }
}

TEST_F(ReportNavigationTest, OpenInTerminalOpensTheFolderOrTheFolderHoldingAFile) {
    // A folder opens itself, a file its holding folder, and the root itself. The made-up
    // NodeRef(0, 9999) adds no folder, so four calls record three folders.
    model->openInTerminal(deep);
    model->openInTerminal(file);
    model->openInTerminal(root);
    model->openInTerminal(NodeRef(0, 9999));
    EXPECT_EQ(fixture.terminal->folders,
              (std::vector<std::string>{"/data/proj/big/deep", "/data/proj", "/data/proj"}));
}

} // namespace
