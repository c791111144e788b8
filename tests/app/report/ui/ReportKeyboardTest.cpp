#include "ReportPageFixture.h"

#include "fakes/EventWait.h"
#include "kit/AccessibleRoles.h"
#include "report/LegendContent.h"
#include "report/ui/LegendList.h"
#include "services/ui/ShareAppButton.h"
#include "services/ui/SharePopover.h"
#include "services/ui/ShareToolbarCluster.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

using hv::SegmentKey;

namespace {

class ReportKeyboardTest : public ReportPageTest {
protected:
    void SetUp() override {
        ReportPageTest::SetUp();
        AccessibleRoles::install();
    }
    // The page shown and active, its chart settled and holding the focus.
    hv::ReportView& page() {
        hv::ReportView& page = makeView();
        QApplication::setActiveWindow(&page);
        settleChart();
        page.chart().setFocus(Qt::OtherFocusReason);
        return page;
    }
    static void key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
    }
    [[nodiscard]] static hv::LegendList* legendList(hv::ReportView& page) {
        return page.legendSlot()->findChild<hv::LegendList*>();
    }
    // What a screen reader calls the focused control, or its role where it has no name.
    [[nodiscard]] static QString focusedName() {
        QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        if (!focused) return {};
        const QString name = focused->text(QAccessible::Name);
        return name.isEmpty() ? QStringLiteral("<unnamed %1>").arg(int(focused->role())) : name;
    }
};

// Tab goes round every control of the page in reading order, the chart and the legend included, each named
// for screen readers; Shift+Tab goes back the same way.
TEST_F(ReportKeyboardTest, TabGoesRoundEveryControlOfThePageAndEachIsNamed) {
    report->navigate(at("big"), std::nullopt, true);
    report->collect(at("big/y.bin"));
    hv::ReportView& view = page();
    const QWidget* start = QApplication::focusWidget();
    ASSERT_EQ(start, &view.chart());

    std::vector<QString> forward{focusedName()};
    for (int i = 0; i < 20; ++i) {
        key(Qt::Key_Tab);
        if (QApplication::focusWidget() == start) break;
        forward.push_back(focusedName());
    }
    ASSERT_EQ(QApplication::focusWidget(), start) << "Tab comes round to the chart";
    const std::vector<QString> expected{
        report->chartReading(),
        QStringLiteral("Legend"),
        QStringLiteral("Empty"),
        hv::ReportModel::sizeReading(QStringLiteral("y.bin"), report->collected()[0].size),
        QStringLiteral("Halvenmoor"),
        QStringLiteral("Share Halvenmoor"),
        QStringLiteral("Back"),
        QStringLiteral("Volumes"),
        QStringLiteral("proj"),
    };
    EXPECT_EQ(forward, expected);

    std::vector<QString> backward{focusedName()};
    for (size_t i = 1; i < expected.size(); ++i) {
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        backward.push_back(focusedName());
    }
    std::reverse(backward.begin() + 1, backward.end());
    EXPECT_EQ(backward, expected);
}

// The chart and the legend take the arrow keys, Return and Backspace; the commands act on what they select.
TEST_F(ReportKeyboardTest, ArrowsSelectReturnOpensBackspaceReturnsAndTheCommandsFollowTheSelection) {
    hv::ReportView& view = page();
    std::vector<hv::NodeRef> previewed;
    view.hooks().preview = [&](hv::NodeRef node) { previewed.push_back(node); };

    key(Qt::Key_Right);
    EXPECT_EQ(report->chartHover(), SegmentKey::node(at("big")));
    EXPECT_EQ(view.chart().highlighted(), SegmentKey::node(at("big"))) << "shown as a hover is";
    key(Qt::Key_Down);
    EXPECT_EQ(report->chartHover(), SegmentKey::node(at("big/deep")));
    key(Qt::Key_Space);
    EXPECT_EQ(previewed, std::vector<hv::NodeRef>{at("big/deep")});
    key(Qt::Key_Return);
    EXPECT_EQ(report->focus(), at("big/deep"));
    key(Qt::Key_Backspace);
    EXPECT_EQ(report->focus(), at("big"));
    EXPECT_EQ(report->chartHover(), SegmentKey::node(at("big/deep"))) << "the folder left is selected";
    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(report->focus(), report->tree().root());
    EXPECT_EQ(report->chartHover(), SegmentKey::node(at("big")));
    key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(report->focus(), at("big")) << "Ctrl+Down opens the selection";
    key(Qt::Key_Up, Qt::ControlModifier);

    // Into the legend: the chart's selection gives way; Down and Ctrl+Delete collect the second row.
    key(Qt::Key_Right);
    key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), legendList(view));
    EXPECT_FALSE(report->chartHover());
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(report->listHover(), SegmentKey::node(at("docs")));
    key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(report->collected().size(), 1u);
    EXPECT_EQ(report->collected()[0].id, at("docs"));
    EXPECT_FALSE(report->listHover()) << "the item collected was the selection";
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(report->focus(), at("big")) << "Return opens the legend's selection";
}

// The chart and the legend are read as a chart and a list whose items say "name, size, share", the selection
// being the focused item.
TEST_F(ReportKeyboardTest, ScreenReadersReadTheChartsAndTheLegendsItems) {
    hv::ReportView& view = page();
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(&view.chart());
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->role(), QAccessible::Chart);
    EXPECT_EQ(chart->text(QAccessible::Name), report->chartReading());
    int segments = 0;
    for (const auto& ring : report->layout().rings())
        segments += int(ring.size());
    ASSERT_EQ(chart->childCount(), segments);
    const hv::SunburstSegment& big = report->layout().topLevel().front();
    QAccessibleInterface* first = chart->child(0);
    EXPECT_EQ(first->role(), QAccessible::ListItem);
    EXPECT_EQ(first->text(QAccessible::Name), report->segmentReading(big));
    EXPECT_TRUE(first->text(QAccessible::Name).startsWith(QStringLiteral("big, ")));
    EXPECT_TRUE(first->text(QAccessible::Name).endsWith(QStringLiteral("%")));
    EXPECT_EQ(chart->focusChild(), nullptr);
    key(Qt::Key_Right);
    ASSERT_NE(chart->focusChild(), nullptr);
    EXPECT_EQ(chart->focusChild(), first) << "the same item, kept while it is shown";
    EXPECT_TRUE(first->state().focused && first->state().selected);

    hv::LegendList* list = legendList(view);
    QAccessibleInterface* legend = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(legend->role(), QAccessible::List);
    const hv::LegendContent content = hv::LegendContent::of(*report);
    ASSERT_EQ(legend->childCount(), int(content.rows.size()));
    for (int i = 0; i < legend->childCount(); ++i)
        EXPECT_EQ(legend->child(i)->text(QAccessible::Name),
                  report->segmentReading(content.rows[size_t(i)].segment, content.rows[size_t(i)].fraction));
}

// The share panel takes the keys while it is up, but hands on those of the page's commands.
TEST_F(ReportKeyboardTest, ThePagesCommandsReachThroughTheSharePanel) {
    hv::ReportView& view = page();
    report->navigate(at("big/deep"), std::nullopt, true);
    report->setChartHover(SegmentKey::node(at("big/deep/x.bin")));
    auto* cluster = view.shareSlot()->findChild<hv::ShareToolbarCluster*>();
    ASSERT_NE(cluster, nullptr);
    cluster->shareButton()->click();
    QCoreApplication::processEvents();
    auto* popover = cluster->shareButton()->findChild<hv::SharePopover*>();
    ASSERT_NE(popover, nullptr);
    QTest::keyClick(popover, Qt::Key_Delete, Qt::ControlModifier);
    QCoreApplication::processEvents();
    ASSERT_EQ(report->collected().size(), 1u);
    EXPECT_EQ(report->collected()[0].id, at("big/deep/x.bin"));

    cluster->shareButton()->click();
    QCoreApplication::processEvents();
    popover = cluster->shareButton()->findChild<hv::SharePopover*>();
    ASSERT_NE(popover, nullptr);
    QTest::keyClick(popover, Qt::Key_Up, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(report->focus(), at("big"));
}

// Space on the bin's Empty button empties it; the button goes with the items, and the keyboard goes to the
// chart, where the work goes on, not round to the page's first stop (Back).
TEST_F(ReportKeyboardTest, EmptyingByTheKeyboardLeavesTheFocusOnTheChart) {
    report->collect(at("big/y.bin"));
    hv::ReportView& view = page();
    for (int i = 0; i < 10 && focusedName() != QStringLiteral("Empty"); ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), QStringLiteral("Empty"));
    key(Qt::Key_Space);
    reports.scheduler->advance(std::chrono::seconds(3));
    ASSERT_TRUE(hvtest::processEventsUntil(
        [&] { return report->deletionPhase().is(hv::ReportModel::DeletionPhase::Case::finished); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), &view.chart()) << focusedName().toStdString();
}

} // namespace
