/*
 * Tests the legend column as placed in a report page. A LegendSwitch in the legend slot shows
 * either the legend or the hidden-space legend, and the hidden-space donut appears beside the
 * latter. The switch follows the report's showsHiddenInfo flag, and clicking the donut turns the
 * flag off again. Legend rows send their context menu and drag requests, with the row's segment
 * key, to the page's chartContextMenu and startChartDrag hooks.
 */
#include "report/ui/ReportPageFixture.h"

#include "report/ui/HiddenSpaceDonut.h"
#include "report/ui/HiddenSpaceLegend.h"
#include "report/ui/LegendSwitch.h"
#include "report/ui/LegendView.h"

#include <QContextMenuEvent>
#include <QTest>

using hv::SegmentKey;

namespace {

class LegendInPageTest : public ReportPageTest {
protected:
    // Returns the LegendSwitch found among the legend slot's children, and records a failure if
    // there is none.
    hv::LegendSwitch& legendOf(hv::ReportView& page) {
        auto* found = page.legendSlot()->findChild<hv::LegendSwitch*>();
        EXPECT_NE(found, nullptr);
        return *found;
    }
};

TEST_F(LegendInPageTest, TheColumnShowsTheLegendOrTheHiddenSpaceLegendWithTheChartOrTheDonut) {
    // A volume report, so there is hidden-space information to switch to. It starts with the plain
    // legend shown.
    report = reports.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 800'000, 850'000);
    hv::ReportView& page = makeView();
    hv::LegendSwitch& legend = legendOf(page);
    auto* donut = page.hiddenSpaceSlot()->findChild<hv::HiddenSpaceDonut*>();
    ASSERT_NE(donut, nullptr);
    EXPECT_TRUE(legend.legend().isVisible());
    EXPECT_FALSE(legend.hiddenSpace().isVisible());
    EXPECT_FALSE(donut->isVisible());
    // The legend sits at the top of the column, at its own height.
    EXPECT_EQ(legend.legend().mapTo(page.legendSlot(), QPoint(0, 0)).y(), 0);
    EXPECT_EQ(legend.legend().height(), legend.legend().sizeHint().height());

    report->setShowsHiddenInfo(true);
    // Pending events are processed so the flag change reaches the widgets before their visibility
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(legend.legend().isVisible());
    EXPECT_TRUE(legend.hiddenSpace().isVisible());
    EXPECT_TRUE(donut->isVisible());
    EXPECT_EQ(donut->grow(), 1);

    // A click on the donut returns to the chart.
    QTest::mouseClick(donut, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(report->showsHiddenInfo());
    EXPECT_TRUE(legend.legend().isVisible());
}

TEST_F(LegendInPageTest, LegendRowsAskForTheChartsMenuAndDrag) {
    hv::ReportView& page = makeView();
    std::vector<std::optional<SegmentKey>> menus;
    std::vector<std::optional<SegmentKey>> drags;
    // Each hook records only the target key, so one row action must produce one entry holding that
    // row's key.
    page.hooks().chartContextMenu = [&](QPoint, std::optional<SegmentKey> target) {
        menus.push_back(target);
    };
    page.hooks().startChartDrag = [&](std::optional<SegmentKey> target) { drags.push_back(target); };
    hv::LegendView& legend = legendOf(page).legend();
    hv::LegendList& list = legend.list();
    const QPoint first = list.rowRect(0).center().toPoint();
    const SegmentKey key = legend.content().rows.at(0).segment.key;

    QContextMenuEvent menu(QContextMenuEvent::Mouse, first, list.mapToGlobal(first));
    QApplication::sendEvent(&list, &menu);
    EXPECT_EQ(menus, (std::vector<std::optional<SegmentKey>>{key}));

    QTest::mousePress(&list, Qt::LeftButton, {}, first);
    // The move goes 2 px past the start drag distance, so the press turns into a drag.
    QMouseEvent move(QEvent::MouseMove, first + QPoint(QApplication::startDragDistance() + 2, 0),
                     list.mapToGlobal(first), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &move);
    EXPECT_EQ(drags, (std::vector<std::optional<SegmentKey>>{key}));
    QTest::mouseRelease(&list, Qt::LeftButton, {}, first);
}

} // namespace
