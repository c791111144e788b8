/*
 * Tests for LegendContent::of, which turns a report model into what the legend shows: a node and
 * its name, its rows with titles, fractions, segments and restricted flags, a row total and a bar
 * total, and, for a whole volume's root, capacity and available figures. The node is the chart's
 * hovered node when there is one, and the focus otherwise. afterLeaving and isHighlighted resolve
 * hover between chart and legend. Most tests use the standard fixture, whose root holds "big"
 * (80,000 bytes, with "deep" at 50,000), "file.bin" (1000 bytes) and "small".
 */
#include "report/LegendContent.h"
#include "ReportFixture.h"
#include "model/DisplayText.h"

#include <gtest/gtest.h>

using hv::LegendContent;
using hv::NodeRef;
using hv::SegmentKey;
using hvtest::at;

namespace {

constexpr uint64_t treeBytes = 100065; // the standard fixture's root

// Row titles in display order.
std::vector<QString> titles(const LegendContent& c) {
    std::vector<QString> out;
    for (const LegendContent::Row& row : c.rows)
        out.push_back(row.title);
    return out;
}

TEST(LegendContentTest, DescribesTheChartsHoveredNodeElseTheFocus) {
    hvtest::ReportFixture f;
    auto model = f.folderReport();
    const NodeRef big = at(*model, "big");
    const NodeRef file = at(*model, "file.bin");
    const NodeRef root = model->tree().root();
    struct Case {
        const char* name;
        std::optional<SegmentKey> chartHover;
        std::optional<SegmentKey> listHover;
        NodeRef expected;
    };
    // Only a node hovered in the chart replaces the focus. A smaller-items group, the hidden
    // space, or any hover in the legend itself leaves the root.
    const Case cases[] = {
        {"nothing hovered", std::nullopt, std::nullopt, root},
        {"folder in the chart", SegmentKey::node(big), std::nullopt, big},
        {"file in the chart", SegmentKey::node(file), std::nullopt, file},
        {"small items in the chart", SegmentKey::smaller(at(*model, "small")), std::nullopt, root},
        {"hidden space in the chart", SegmentKey::hidden(), std::nullopt, root},
        {"the legend's own hover", std::nullopt, SegmentKey::node(big), root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both hovers are set in every case, so each case overwrites the previous one.
        model->setChartHover(c.chartHover);
        model->setListHover(c.listHover);
        EXPECT_EQ(LegendContent::of(*model).node, c.expected);
    }
}

TEST(LegendContentTest, AFileInTheChartShowsItsNameAndNoRows) {
    hvtest::ReportFixture f;
    auto model = f.folderReport();
    model->setChartHover(SegmentKey::node(at(*model, "file.bin")));
    const LegendContent c = LegendContent::of(*model);
    EXPECT_FALSE(c.isFolder);
    EXPECT_EQ(c.name, "file.bin");
    EXPECT_TRUE(c.rows.empty());
    // A file has no rows, and its row total is its own size.
    EXPECT_EQ(c.rowTotal, 1000u);
}

TEST(LegendContentTest, AFolderPreviewedFromTheChartListsItsOwnRingAsSharesOfItsSize) {
    hvtest::ReportFixture f;
    auto model = f.folderReport();
    model->setChartHover(SegmentKey::node(at(*model, "big")));
    const LegendContent c = LegendContent::of(*model);
    EXPECT_EQ(c.name, "big");
    EXPECT_EQ(c.rowTotal, 80000u);
    EXPECT_EQ(titles(c), (std::vector<QString>{"deep", "y.bin"}));
    ASSERT_EQ(c.rows.size(), 2u);
    // Fractions are shares of big's 80,000 bytes: deep's 50,000 gives 0.625.
    EXPECT_DOUBLE_EQ(c.rows[0].fraction, 50000.0 / 80000);
    // The chart's hover is highlighted, not the legend's.
    EXPECT_EQ(c.highlighted, SegmentKey::node(at(*model, "big")));
}

TEST(LegendContentTest, AnEmptyFolderHasAnEmptyBarAndATotalOfOne) {
    hvtest::ReportFixture f;
    auto model = f.folderReport("/data/empty", hv::test::Spec::dir("", {hv::test::Spec::dir("void", {})}));
    // Both the empty root and its empty folder hold their row and bar totals at 1, not 0, and
    // every row's fraction is 0.
    for (NodeRef node : {model->tree().root(), at(*model, "void")}) {
        model->navigate(node, std::nullopt, false);
        const LegendContent c = LegendContent::of(*model);
        EXPECT_TRUE(c.isFolder);
        EXPECT_EQ(c.rowTotal, 1u);
        EXPECT_EQ(c.barTotal, 1u);
        for (const LegendContent::Row& row : c.rows)
            EXPECT_EQ(row.fraction, 0);
    }
    // The loop ends with the focus on "void", which has no children and so no rows.
    EXPECT_TRUE(LegendContent::of(*model).rows.empty());
}

TEST(LegendContentTest, AVolumesRootSpansItsCapacityAndEndsWithTheAvailableRows) {
    hvtest::ReportFixture f;
    // Capacity 1,000,000 with 800,000 available leaves 200,000 used. That covers the 100,065-byte
    // tree plus 99,935 of hidden space, and the hidden-space row comes last. The bar spans the
    // whole capacity rather than the rows.
    auto model = f.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 800'000, 850'000);
    const LegendContent c = LegendContent::of(*model);
    EXPECT_EQ(c.name, "Disk");
    EXPECT_EQ(c.capacity, 1'000'000u);
    EXPECT_EQ(c.rowTotal, 200'000u); // the tree and the hidden space: the used part
    EXPECT_EQ(c.barTotal, 1'000'000u);
    EXPECT_EQ(c.available, 800'000u);
    EXPECT_EQ(c.availableIncludingPurgeable, 850'000u);
    EXPECT_EQ(c.summary, model->legendSummary(model->tree().root()));
    uint64_t sum = 0;
    for (const LegendContent::Row& row : c.rows)
        sum += row.segment.size;
    EXPECT_EQ(sum, 200'000u);
    ASSERT_FALSE(c.rows.empty());
    EXPECT_EQ(c.rows.back().title, model->segmentTitle(c.rows.back().segment));
    EXPECT_EQ(c.rows.back().segment.kind, hv::SunburstSegment::Kind::hiddenSpace);

    // Anywhere else, and on a page of the root, the available rows are gone and the bar is the row total.
    model->navigate(at(*model, "big"), std::nullopt, true);
    const LegendContent inside = LegendContent::of(*model);
    EXPECT_FALSE(inside.available);
    EXPECT_EQ(inside.barTotal, inside.rowTotal);
    EXPECT_EQ(inside.capacity, 0u);
}

// Linux has no purgeable space: its two available figures are the same, which makes one row, not two.
TEST(LegendContentTest, ThePurgeableRowOnlyWhenItsFigureDiffers) {
    hvtest::ReportFixture f;
    struct Case {
        const char* name;
        int64_t important;
        std::optional<uint64_t> withPurgeable;
    };
    const Case cases[] = {
        {"equal figures, as always on Linux", 800'000, std::nullopt},
        {"purgeable space counted apart", 850'000, 850'000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fifth argument is the available figure that includes purgeable space. When it equals
        // the 800,000 available, availableIncludingPurgeable is nullopt and the model reports no
        // purgeable space.
        auto model = f.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 800'000, c.important);
        const LegendContent content = LegendContent::of(*model);
        EXPECT_EQ(content.available, 800'000u);
        EXPECT_EQ(content.availableIncludingPurgeable, c.withPurgeable);
        EXPECT_EQ(model->hasPurgeableSpace(), c.withPurgeable.has_value());
    }
}

TEST(LegendContentTest, AvailableRowsOnlyForWholeVolumeReports) {
    hvtest::ReportFixture f;
    struct Case {
        const char* name;
        std::shared_ptr<hv::ReportModel> model;
    };
    // A folder report, and a volume report whose scan starts at a subfolder, both get no available
    // rows. Their row total is the tree alone.
    const Case cases[] = {
        {"folder report", f.folderReport()},
        {"volume subfolder report", f.volumeReport("/mnt/vol", "/mnt/vol/sub", 1'000'000, 800'000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LegendContent content = LegendContent::of(*c.model);
        EXPECT_FALSE(content.available);
        EXPECT_FALSE(content.availableIncludingPurgeable);
        EXPECT_EQ(content.rowTotal, treeBytes);
    }
}

TEST(LegendContentTest, APageOfSmallItemsIsNamedAfterTheGroup) {
    hvtest::ReportFixture f;
    auto model = f.folderReport();
    const NodeRef small = at(*model, "small");
    model->navigate(small, std::nullopt, true);
    const auto group = std::find_if(
        model->layout().topLevel().begin(), model->layout().topLevel().end(),
        [](const hv::SunburstSegment& s) { return s.kind == hv::SunburstSegment::Kind::smallerObjects; });
    ASSERT_NE(group, model->layout().topLevel().end());
    // Navigating with the group's firstMerged opens a page of that group's items. The page header
    // takes the group's name, the centre caption and the displayed bytes.
    model->navigate(small, group->firstMerged, true);
    const LegendContent c = LegendContent::of(*model);
    EXPECT_TRUE(c.pageHeader);
    EXPECT_EQ(c.name, "small items…");
    EXPECT_EQ(c.summary, model->centerCaption());
    EXPECT_EQ(c.rowTotal, model->displayedBytes());
    EXPECT_FALSE(c.rows.empty());
}

TEST(LegendContentTest, RestrictedFoldersAreMarked) {
    hvtest::ReportFixture f;
    using Spec = hv::test::Spec;
    // An unreadable folder has no children; its own entry is all it weighs.
    const Spec locked{"locked", 4096, hv::NodeFlags::directory | hv::NodeFlags::restricted, {}};
    auto model = f.folderReport("/data/r", Spec::dir("", {locked, Spec::file("open", 10)}));
    // With no chart hover the legend shows the root, whose two rows are checked: only "locked" is
    // flagged.
    model->setChartHover(std::nullopt);
    const LegendContent c = LegendContent::of(*model);
    ASSERT_EQ(c.rows.size(), 2u);
    for (const LegendContent::Row& row : c.rows)
        EXPECT_EQ(row.restricted, row.title == "locked") << row.title.toStdString();
}

// afterLeaving clears the hover only while the row being left still holds it. Otherwise it returns
// the hover unchanged, so the last row entered keeps it whichever event comes first.
TEST(LegendContentTest, TheLegendHoverEndsOnTheLastRowEnteredInEitherEventOrder) {
    const SegmentKey a = SegmentKey::node(NodeRef{1});
    const SegmentKey b = SegmentKey::node(NodeRef{2});
    // A's leave, then B's enter.
    std::optional<SegmentKey> hover = a;
    hover = LegendContent::afterLeaving(hover, a);
    hover = b;
    EXPECT_EQ(hover, b);
    // B's enter, then A's leave: A no longer holds the hover and leaves it alone.
    hover = a;
    hover = b;
    hover = LegendContent::afterLeaving(hover, a);
    EXPECT_EQ(hover, b);
}

TEST(LegendContentTest, ARowIsHighlightedByTheChartFirstThenByTheLegend) {
    const SegmentKey a = SegmentKey::node(NodeRef{1});
    const SegmentKey b = SegmentKey::node(NodeRef{2});
    struct Case {
        std::optional<SegmentKey> chart, list;
        bool aHighlighted;
    };
    // When the chart has a hover, it alone decides: chart b with list a leaves a unlit. The
    // legend's hover counts only when the chart has none.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {a, std::nullopt, true},
        {std::nullopt, a, true},
        {b, a, false},
        {a, b, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LegendContent::isHighlighted(a, c.chart, c.list), c.aHighlighted);
}

} // namespace
