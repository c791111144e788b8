/*
 * Checks how the report's keyboard handling turns keys into steps and steps into selections.
 * ReportKeys::stepOfKey maps a key to a Step in an area. stepInList and stepInChart turn a current
 * selection and a step into the next selection. collectTarget picks the node that Ctrl+Delete
 * collects, using the chart and legend hovers. The fixture tests drive the model through
 * moveSelection, openSelection and zoomOutSelecting; in these, the selection is the hover of its
 * area, and the preview, opening and collecting follow it.
 */
#include "report/ReportKeys.h"
#include "ReportFixture.h"
#include "layout/SunburstLayout.h"

#include <Qt>
#include <gtest/gtest.h>

using hv::NodeRef;
using hv::ReportKeys;
using hv::SegmentKey;
using hvtest::at;
using Area = ReportKeys::Area;
using Step = ReportKeys::Step;

namespace {

TEST(ReportKeys, ArrowKeysStepInTheChartRoundAndThroughTheRingsAndInTheLegendUpAndDown) {
    // One key in one area. step is empty where the key is no step in that area, such as Return and
    // Space in the chart or Left and Right in the legend.
    struct Case {
        Area area;
        int key;
        std::optional<Step> step;
    };
    // In the chart, Left and Right go round a ring and Down and Up cross rings outward and inward.
    // The legend is one column, so only Down and Up step there.
    const Case cases[] = {
        {Area::chart, Qt::Key_Right, Step::next},     {Area::chart, Qt::Key_Left, Step::previous},
        {Area::chart, Qt::Key_Down, Step::outward},   {Area::chart, Qt::Key_Up, Step::inward},
        {Area::chart, Qt::Key_Return, std::nullopt},  {Area::chart, Qt::Key_Space, std::nullopt},
        {Area::legend, Qt::Key_Down, Step::next},     {Area::legend, Qt::Key_Up, Step::previous},
        {Area::legend, Qt::Key_Left, std::nullopt},   {Area::legend, Qt::Key_Right, std::nullopt},
        {Area::legend, Qt::Key_Tab, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.area == Area::chart ? "chart " : "legend ") << c.key);
        EXPECT_EQ(ReportKeys::stepOfKey(c.area, c.key), c.step);
    }
}

TEST(ReportKeys, TheLegendStepsThroughItsRowsAndStaysAtTheEnds) {
    // One row of each segment kind, plus a key that is not among them, standing for a row that has
    // since left the legend.
    const SegmentKey a = SegmentKey::node(NodeRef(1u));
    const SegmentKey b = SegmentKey::smaller(NodeRef(2u));
    const SegmentKey c = SegmentKey::hidden();
    const SegmentKey stranger = SegmentKey::node(NodeRef(9u));
    const std::vector<SegmentKey> rows{a, b, c};
    struct Case {
        const char* name;
        std::vector<SegmentKey> rows;
        std::optional<SegmentKey> from;
        Step step;
        std::optional<SegmentKey> to;
    };
    // The legend never wraps: stepping past either end keeps the row. With nothing selected, next
    // gives the first row and previous the last. An unlisted start goes to the first row on next.
    // An outward step changes nothing. An empty list yields nothing, whatever the start.
    const Case cases[] = {
        {"nothing selected, down: the first row", rows, std::nullopt, Step::next, a},
        {"nothing selected, up: the last row", rows, std::nullopt, Step::previous, c},
        {"down", rows, a, Step::next, b},
        {"up", rows, b, Step::previous, a},
        {"down at the last row stays", rows, c, Step::next, c},
        {"up at the first row stays", rows, a, Step::previous, a},
        {"a row no longer listed, down: the first row", rows, stranger, Step::next, a},
        {"outward is not a legend step", rows, b, Step::outward, b},
        {"no rows select nothing", {}, a, Step::next, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(ReportKeys::stepInList(k.rows, k.from, k.step), k.to);
    }
}

TEST(ReportKeys, TheChartStepsRoundItsRingsWrappingAndThroughThemByAngle) {
    hvtest::ReportFixture fixture;
    const auto model = fixture.folderReport();
    const hv::SunburstLayout& layout = model->layout();
    // Builds the chart key of the node at a path below the fixture's root.
    const auto node = [&](const char* path) { return SegmentKey::node(at(*model, path)); };
    // The cases rely on the first ring starting with big, the largest item, and ending with some
    // other item.
    ASSERT_EQ(layout.topLevel().front().key, node("big"));
    const SegmentKey last = layout.topLevel().back().key;
    ASSERT_NE(last, node("big"));
    struct Case {
        const char* name;
        std::optional<SegmentKey> from;
        Step step;
        std::optional<SegmentKey> to;
    };
    // Round a ring the chart wraps at both ends. Outward goes to the folder's largest child and
    // inward to the holding folder; both stay put where there is no further ring or no folder to
    // enter. A key the chart does not show restarts at the largest item, as if nothing were
    // selected.
    const Case cases[] = {
        {"nothing selected: the largest item", std::nullopt, Step::next, node("big")},
        {"nothing selected, back: the last of the first ring", std::nullopt, Step::previous, last},
        {"nothing selected, outward: the largest item", std::nullopt, Step::outward, node("big")},
        {"clockwise", node("big"), Step::next, node("docs")},
        {"anticlockwise", node("docs"), Step::previous, node("big")},
        {"anticlockwise from the first wraps to the last", node("big"), Step::previous, last},
        {"clockwise from the last wraps to the first", last, Step::next, node("big")},
        {"round the second ring, from one folder's items to the next folder's", node("big/y.bin"), Step::next,
         node("docs/a.txt")},
        {"outward: the folder's largest item", node("big"), Step::outward, node("big/deep")},
        {"outward again", node("big/deep"), Step::outward, node("big/deep/x.bin")},
        {"outward from the outermost ring stays", node("big/deep/x.bin"), Step::outward,
         node("big/deep/x.bin")},
        {"outward from a file stays", node("file.bin"), Step::outward, node("file.bin")},
        {"outward into a folder whose small items are merged", node("small"), Step::outward,
         node("small/main.bin")},
        {"inward: the folder that holds it", node("big/y.bin"), Step::inward, node("big")},
        {"inward from the merged small items", SegmentKey::smaller(at(*model, "small")), Step::inward,
         node("small")},
        {"inward from the first ring stays", node("docs"), Step::inward, node("docs")},
        {"an item the chart does not show: the largest item", node("small/s1"), Step::next, node("big")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReportKeys::stepInChart(layout, c.from, c.step), c.to);
    }
    // A default-constructed layout has no segments, so no step can find a key.
    EXPECT_EQ(ReportKeys::stepInChart(hv::SunburstLayout(), node("big"), Step::next), std::nullopt)
        << "an empty chart selects nothing";
}

// Adds two more nodes of the standard tree to the ones the shared fixture names.
class KeyboardSelectionTest : public hvtest::StandardReportTest {
protected:
    NodeRef file = at(*model, "file.bin");
    NodeRef small = at(*model, "small");
};

TEST_F(KeyboardSelectionTest, TheSelectionIsTheHoverOfItsAreaAndTheCommandsFollowIt) {
    // A legend hover is set first, to show that a chart step clears it.
    model->setListHover(SegmentKey::node(file));
    model->moveSelection(Area::chart, Step::next);
    EXPECT_EQ(model->chartHover(), SegmentKey::node(big));
    EXPECT_FALSE(model->listHover()) << "the legend's hover gives way to the chart's selection";
    EXPECT_EQ(model->targetNode(), big) << "the preview";
    // collectTarget prefers the chart's hover to the legend's; here it takes the chart's big.
    EXPECT_EQ(ReportKeys::collectTarget(model->chartHover(), model->listHover()), big) << "Ctrl+Delete";
    EXPECT_TRUE(model->hoverIsDirectory());

    // Into the legend: the chart's selection goes, so the legend lists the focus's rows again.
    model->moveSelection(Area::legend, Step::next);
    EXPECT_FALSE(model->chartHover());
    EXPECT_EQ(model->listHover(), SegmentKey::node(big));
    // The legend begins at its first row, big, because entering it cleared the chart selection; a
    // second Down reaches docs.
    model->moveSelection(Area::legend, Step::next);
    EXPECT_EQ(model->listHover(), SegmentKey::node(docs));
    EXPECT_EQ(model->targetNode(), docs);
    EXPECT_EQ(ReportKeys::collectTarget(model->chartHover(), model->listHover()), docs);
    model->openHovered();
    EXPECT_EQ(model->focus(), docs) << "Ctrl+Down opens the selected folder";
}

TEST_F(KeyboardSelectionTest, ReturnOpensTheSelectionAsAClickDoes) {
    // focus and page are what the model shows after Return. page is the start of a small-items
    // page, and hiddenView tells whether the hidden-space view is shown.
    struct Case {
        const char* name;
        Area area;
        std::optional<SegmentKey> selected;
        NodeRef focus;
        std::optional<NodeRef> page;
        bool hiddenView;
    };
    const Case cases[] = {
        {"a folder in the chart", Area::chart, SegmentKey::node(big), big, std::nullopt, false},
        {"a folder in the legend", Area::legend, SegmentKey::node(docs), docs, std::nullopt, false},
        {"a folder of the second ring", Area::chart, SegmentKey::node(deep), deep, std::nullopt, false},
        {"a file does nothing", Area::chart, SegmentKey::node(file), root, std::nullopt, false},
        {"nothing selected does nothing", Area::legend, std::nullopt, root, std::nullopt, false},
        {"the small items open their page", Area::chart, SegmentKey::smaller(small), small,
         at(*model, "small/s1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh report per case, so each starts at the root with empty history.
        auto report = fixture.folderReport();
        if (c.area == Area::chart)
            report->setChartHover(c.selected);
        else
            report->setListHover(c.selected);
        report->openSelection(c.area);
        EXPECT_EQ(report->focus(), c.focus);
        EXPECT_EQ(report->subsetStart().has_value(), c.page.has_value());
        EXPECT_EQ(report->showsHiddenInfo(), c.hiddenView);
        // Only the cases that opened something check the cleared hover and the single Back entry.
        if (c.focus != root) {
            EXPECT_FALSE(report->chartHover()) << "a new picture starts without a selection";
            EXPECT_EQ(report->backStack().size(), 1u) << "Back returns";
        }
    }
}

TEST_F(KeyboardSelectionTest, ReturnOnHiddenSpaceShowsItsView) {
    // 1,000,000 total with 100,000 available leaves 900,000 used, far more than the fixture's tree
    // holds, so the chart has a hidden-space segment to select.
    auto report = fixture.volumeReport("/", "/", 1'000'000, 100'000);
    ASSERT_TRUE(report->layout().segment(SegmentKey::hidden()));
    report->setChartHover(SegmentKey::hidden());
    report->openSelection(Area::chart);
    EXPECT_TRUE(report->showsHiddenInfo());
}

TEST_F(KeyboardSelectionTest, ZoomingOutSelectsTheFolderItCameFrom) {
    // Goes straight to deep, so zooming out has two folders to climb through.
    model->navigate(deep, std::nullopt, true);
    // Zooming out in the legend selects, inside the parent big, the folder just left (deep) as the
    // legend's hover, and leaves the chart with none.
    model->zoomOutSelecting(Area::legend);
    EXPECT_EQ(model->focus(), big);
    EXPECT_EQ(model->listHover(), SegmentKey::node(deep));
    EXPECT_FALSE(model->chartHover());
    model->zoomOutSelecting(Area::chart);
    EXPECT_EQ(model->focus(), root);
    EXPECT_EQ(model->chartHover(), SegmentKey::node(big));
    model->openSelection(Area::chart);
    EXPECT_EQ(model->focus(), big) << "Return goes back in";

    // Out of a page of small items: the focus stays, so nothing is selected.
    model->navigate(small, at(*model, "small/s1"), true);
    // Leaving a small-items page keeps small as the focus and only drops the page, so no folder is
    // left to select.
    model->zoomOutSelecting(Area::chart);
    EXPECT_EQ(model->focus(), small);
    EXPECT_FALSE(model->subsetStart());
    EXPECT_FALSE(model->chartHover());

    // At the top nothing moves and the selection stays.
    auto top = fixture.folderReport();
    top->setChartHover(SegmentKey::node(at(*top, "docs")));
    // At the root zoomOutSelecting moves nothing, so the existing chart hover survives.
    top->zoomOutSelecting(Area::chart);
    EXPECT_EQ(top->focus(), top->tree().root());
    EXPECT_EQ(top->chartHover(), SegmentKey::node(at(*top, "docs")));
}

TEST_F(KeyboardSelectionTest, TheKeyboardAloneCollectsTwoItems) {
    // Right, Right: docs; Ctrl+Delete.
    model->moveSelection(Area::chart, Step::next);
    model->moveSelection(Area::chart, Step::next);
    ASSERT_EQ(model->chartHover(), SegmentKey::node(docs));
    model->collect(*ReportKeys::collectTarget(model->chartHover(), model->listHover()));
    // In the legend: Up selects the last row, file.bin, which goes too.
    model->moveSelection(Area::legend, Step::previous);
    model->moveSelection(Area::legend, Step::previous);
    ASSERT_EQ(model->listHover(), SegmentKey::node(at(*model, "file.bin")));
    model->collect(*ReportKeys::collectTarget(model->chartHover(), model->listHover()));
    // Both collects land in the bin in order, docs first.
    ASSERT_EQ(model->collected().size(), 2u);
    EXPECT_EQ(model->collected()[0].id, docs);
}

} // namespace
