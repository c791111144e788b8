#include "ReportPageFixture.h"

#include "layout/SunburstSegment.h"

#include <QMouseEvent>

using hv::SegmentKey;

TEST_F(ReportPageTest, ThePartsTakeTheirPlacesAndRightToLeftMirrorsOnlyTheColumn) {
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        hv::ReportView& page = makeView({1000, 700}, direction);
        const bool rtl = direction == Qt::RightToLeft;
        EXPECT_EQ(page.chart().geometry(), QRect(rtl ? 0 : 324, 52, 676, 636));
        EXPECT_EQ(page.legendSlot()->parentWidget()->geometry(), QRect(rtl ? 676 : 24, 60, 300, 618));
        // The chart is never mirrored; its labels follow the page.
        EXPECT_EQ(page.chart().layoutDirection(), Qt::LeftToRight);
        EXPECT_EQ(page.overlaySlot()->geometry(), page.rect());
        EXPECT_FALSE(page.overlaySlot()->isVisible());
    }
}

TEST_F(ReportPageTest, TheChartShowsTheModelsLayoutCentreAndHighlight) {
    hv::ReportView& page = makeView();
    SunburstView& chart = page.chart();
    EXPECT_EQ(chart.chartLayout().focus(), report->focus());

    report->navigate(at("big"), std::nullopt, true);
    EXPECT_EQ(chart.chartLayout().focus(), at("big"));

    // The chart's own hover wins; the legend's shows while the chart hovers nothing.
    struct Case {
        std::optional<SegmentKey> chartHover;
        std::optional<SegmentKey> listHover;
        std::optional<SegmentKey> highlighted;
    };
    const auto deep = SegmentKey::node(at("big/deep"));
    const auto y = SegmentKey::node(at("big/y.bin"));
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, y, y},
        {deep, y, deep},
        {deep, std::nullopt, deep},
    };
    for (const Case& c : cases) {
        report->setChartHover(c.chartHover);
        report->setListHover(c.listHover);
        EXPECT_EQ(chart.highlighted(), c.highlighted);
        EXPECT_EQ(chart.hovered(), c.chartHover);
    }
    report->setChartMenuTarget(y);
    EXPECT_EQ(chart.menuTarget(), y);
}

TEST_F(ReportPageTest, ChartClicksOpenFoldersAndTheHiddenSpaceViewSwapsTheChart) {
    hv::ReportView& page = makeView();
    settleChart();
    SunburstView& chart = page.chart();
    const auto segmentOf = [&](const std::string& path) {
        const auto segment = chart.chartLayout().segment(SegmentKey::node(at(path)));
        EXPECT_TRUE(segment.has_value()) << path;
        return segment.value_or(hv::SunburstSegment{});
    };
    // A file is not opened; a folder is, with history.
    chart.handleTap(middleOf(chart, segmentOf("file.bin")));
    EXPECT_EQ(report->focus(), report->tree().root());
    chart.handleTap(middleOf(chart, segmentOf("docs")));
    EXPECT_EQ(report->focus(), at("docs"));
    EXPECT_EQ(report->backStack().size(), 1u);
    // Hovering writes the model's chart hover.
    settleChart();
    chart.handleHover(middleOf(chart, segmentOf("docs/a.txt")));
    EXPECT_EQ(report->chartHover(), SegmentKey::node(at("docs/a.txt")));

    report->setShowsHiddenInfo(true);
    EXPECT_FALSE(chart.isVisible());
    EXPECT_TRUE(page.hiddenSpaceSlot()->isVisible());
    EXPECT_FALSE(page.noteSlot()->isVisible());
    EXPECT_EQ(page.hiddenSpaceSlot()->geometry(), chart.geometry());
    // One click anywhere in the hidden-space view returns to the chart.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5),
                      page.hiddenSpaceSlot()->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5),
                        page.hiddenSpaceSlot()->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(page.hiddenSpaceSlot(), &press);
    QCoreApplication::sendEvent(page.hiddenSpaceSlot(), &release);
    EXPECT_FALSE(report->showsHiddenInfo());
    EXPECT_TRUE(chart.isVisible());
    EXPECT_TRUE(page.noteSlot()->isVisible());
}
