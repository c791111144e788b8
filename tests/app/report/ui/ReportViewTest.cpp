#include "ReportPageFixture.h"

#include "fakes/EventWait.h"
#include "kit/GlassCard.h"
#include "layout/SunburstSegment.h"
#include "platform/Log.h"
#include "report/DragPayload.h"
#include "report/ui/CollectorView.h"
#include "report/ui/LegendSwitch.h"
#include "report/ui/LegendView.h"
#include "report/ui/PathBar.h"
#include "tree/DirectoryListing.h"
#include "tree/FileTree.h"

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>

using hv::SegmentKey;

TEST_F(ReportPageTest, ThePartsTakeTheirPlacesAndRightToLeftMirrorsOnlyTheColumn) {
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        hv::ReportView& page = makeView({1000, 700}, direction);
        const bool rtl = direction == Qt::RightToLeft;
        EXPECT_EQ(page.chart().geometry(), QRect(rtl ? 0 : 324, 52, 676, 636));
        // The column is 300 wide and its cards' faces fill it; their shadows spill past it.
        const QRect column = page.legendSlot()->parentWidget()->geometry();
        EXPECT_EQ(column.y(), 60);
        EXPECT_EQ(column.height(), 618);
        const auto* legend = page.legendSlot()->findChild<GlassCard*>();
        ASSERT_NE(legend, nullptr);
        const QRect face(legend->mapTo(&page, legend->cardRect().topLeft()), legend->cardRect().size());
        EXPECT_EQ(face.x(), rtl ? 676 : 24);
        EXPECT_EQ(face.width(), 300);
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

TEST_F(ReportPageTest, ChartSegmentsStillOpenAfterASmallRefreshAndAfterAnEmptying) {
    using hv::DirectoryEntry;
    const auto entry = [](std::string name, bool folder, uint64_t size) {
        DirectoryEntry e;
        e.name = std::move(name);
        e.isDirectory = folder;
        e.size = size;
        return e;
    };
    // What the live updater does after the folder's listing came back: the folder's children get new
    // handles; a change of a few bytes lays nothing out on its own.
    const auto refreshRoot = [&](bool withFileBin) {
        std::vector<DirectoryEntry> entries{entry("big", true, 0), entry("docs", true, 0),
                                            entry("small", true, 0), entry("protected", true, 0),
                                            entry("new.bin", false, 12)};
        if (withFileBin) entries.push_back(entry("file.bin", false, 1000));
        const hv::RefreshResult r = report->tree().applyListing(
            hv::DirectoryListing{std::move(entries), true}, report->tree().root());
        ASSERT_FALSE(r.remap.empty());
        report->applyRefresh(r.remap, r.dropped);
        report->treeDidChange(12);
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        bool samePicture; ///< no figure changed: the chart does not move at all
    };
    const Step steps[] = {
        {"a small refresh", [&] { refreshRoot(true); }, false},
        {"an emptying and the refresh of the folder it emptied",
         [&] {
             report->collect(at("file.bin"));
             report->startDeletion(hv::DeletionMode::permanent);
             reports.scheduler->advance(std::chrono::seconds(3));
             ASSERT_TRUE(hvtest::processEventsUntil(
                 [&] { return report->deletionPhase().is(hv::ReportModel::DeletionPhase::Case::finished); }));
             settleChart();
             refreshRoot(false);
         },
         true},
    };
    hv::ReportView& page = makeView();
    settleChart();
    SunburstView& chart = page.chart();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const auto docs = chart.chartLayout().segment(SegmentKey::node(at("docs")));
        ASSERT_TRUE(docs);
        const QPointF docsAt = middleOf(chart, *docs);
        step.change();
        QCoreApplication::processEvents();
        // docs moved to a new record: the chart names it by its new handle, and its picture does not jump.
        EXPECT_TRUE(chart.chartLayout().segment(SegmentKey::node(at("docs"))));
        EXPECT_FALSE(chart.transition().inputBlocked());
        if (step.samePicture) EXPECT_FALSE(chart.transition().isAnimating());
        chart.handleTap(docsAt);
        EXPECT_EQ(report->focus(), at("docs"));
        report->goBack();
        settleChart();
        ASSERT_EQ(report->focus(), report->tree().root());
    }
}

// A drag from the chart carries the segment pressed on, whatever the last hover saw: the picture may have
// changed under a still pointer, and a press brings no hover of its own.
TEST_F(ReportPageTest, ADragFromTheChartCarriesTheSegmentPressedOn) {
    hv::ReportView& page = makeView();
    settleChart();
    SunburstView& chart = page.chart();
    std::vector<std::optional<SegmentKey>> drags;
    page.hooks().startChartDrag = [&](std::optional<SegmentKey> target) { drags.push_back(target); };
    const auto pointOf = [&](const std::string& path) {
        const auto segment = chart.chartLayout().segment(SegmentKey::node(at(path)));
        EXPECT_TRUE(segment.has_value()) << path;
        return middleOf(chart, segment.value_or(hv::SunburstSegment{})).toPoint();
    };
    const auto moveTo = [&](QPoint to, Qt::MouseButtons buttons) {
        QMouseEvent move(QEvent::MouseMove, to, chart.mapToGlobal(to), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&chart, &move);
    };
    const QPoint docs = pointOf("docs");
    const QPoint big = pointOf("big");
    moveTo(big, Qt::NoButton);
    QTest::mousePress(&chart, Qt::LeftButton, {}, docs);
    moveTo(big, Qt::LeftButton);
    EXPECT_EQ(drags, (std::vector<std::optional<SegmentKey>>{SegmentKey::node(at("docs"))}));
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, big);
}

TEST_F(ReportPageTest, KeysActOnTheHoveredNodeChartFirst) {
    hv::ReportView& page = makeView();
    page.activateWindow();
    QApplication::setActiveWindow(&page);
    std::vector<hv::NodeRef> previewed;
    page.hooks().preview = [&](hv::NodeRef node) { previewed.push_back(node); };

    // Space previews the legend's hovered node while the chart hovers nothing.
    report->setListHover(SegmentKey::node(at("docs")));
    QTest::keyClick(&page, Qt::Key_Space);
    EXPECT_EQ(previewed, std::vector<hv::NodeRef>{at("docs")});

    // Small items hovered in the chart: Ctrl+Delete does nothing, even with a legend row hovered.
    report->setChartHover(SegmentKey::smaller(report->focus()));
    QTest::keyClick(&page, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(report->collected().empty());
    report->setChartHover(std::nullopt);
    QTest::keyClick(&page, Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_EQ(report->collected().size(), 1u);
    EXPECT_EQ(report->collected()[0].id, at("docs"));

    // Ctrl+Down opens the hovered folder, Ctrl+Up goes back out and never leaves the report.
    report->setChartHover(SegmentKey::node(at("big")));
    QTest::keyClick(&page, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(report->focus(), at("big"));
    QTest::keyClick(&page, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(&page, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(report->focus(), report->tree().root());
}

TEST_F(ReportPageTest, APinchAnywhereOnThePageScalesTheChartAndZoomsOnce) {
    hv::ReportView& page = makeView();
    const QRect area = page.chart().geometry();
    report->navigate(at("big"), std::nullopt, true);

    page.pinchBy(0.2); // 1.2: the chart grows by 7 % about its centre
    EXPECT_NEAR(page.pinchScale(), 1.07, 1e-9);
    EXPECT_EQ(page.chart().geometry().center(), area.center());
    EXPECT_NEAR(page.chart().width(), area.width() * 1.07, 1);
    page.pinchBy(-0.45); // 0.75: zooms out and springs back (at once in tests)
    EXPECT_EQ(report->focus(), report->tree().root());
    EXPECT_EQ(page.pinchScale(), 1);
    EXPECT_EQ(page.chart().geometry(), area);
    page.pinchBy(-0.3); // the rest of the gesture is ignored
    EXPECT_EQ(page.pinchScale(), 1);
    page.pinchEnded();

    // Ctrl+wheel over the legend's column is a pinch too; it ends after a pause.
    report->navigate(at("big"), std::nullopt, true);
    QWidget* legend = page.legendSlot();
    const auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(5, 5), legend->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(legend, &event);
    };
    wheel(-120);
    EXPECT_TRUE(page.pinch().active());
    wheel(-120);
    wheel(-120); // 0.7
    EXPECT_EQ(report->focus(), report->tree().root());
    harness.scheduler->advance(hv::ReportView::wheelPinchPause);
    EXPECT_FALSE(page.pinch().active());
    // A new pinch may zoom again.
    report->navigate(at("big"), std::nullopt, true);
    for (int i = 0; i < 3; ++i)
        wheel(-120);
    EXPECT_EQ(report->focus(), report->tree().root());
}

TEST_F(ReportPageTest, LeavingThePageStopsTheScriptedRun) {
    harness.environment->set("HV_ZOOM_SEQUENCE", "big;+docs;!delete;..");
    hv::ReportView& page = makeView();
    harness.scheduler->advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(report->focus(), at("big"));
    page.hide();
    harness.scheduler->advance(std::chrono::milliseconds(60'000));
    EXPECT_EQ(report->focus(), at("big"));
    EXPECT_TRUE(report->collected().empty());
    EXPECT_EQ(report->deletionPhase(), hv::ReportModel::DeletionPhase::idle());

    // Coming back on screen does not play it again: a script plays once per launch.
    report->navigate(report->tree().root(), std::nullopt, true);
    page.show();
    harness.scheduler->advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(report->focus(), report->tree().root());
    harness.scheduler->advance(std::chrono::milliseconds(60'000));
    EXPECT_EQ(report->focus(), report->tree().root());
}

// A rescan step leaves the page and the scan's end brings a new report page: the script must not start again
// there, or it rescans for ever.
TEST_F(ReportPageTest, AScriptThatRescansRunsOncePerLaunch) {
    app->setSources({report->source()});
    harness.environment->set("HV_ZOOM_SEQUENCE", "!rescan");
    for (int page = 0; page < 3; ++page) {
        makeView();
        harness.scheduler->advance(std::chrono::milliseconds(10'000));
    }
    EXPECT_EQ(harness.scans->scanned.size(), 1u);
}

TEST_F(ReportPageTest, TheFirstPaintedChartFrameIsTracedOnce) {
    std::vector<std::string> lines;
    hv::setLogCapture([&](const std::string& line) { lines.push_back(line); });
    const bool hadTrace = qEnvironmentVariableIsSet("HV_TRACE");
    qputenv("HV_TRACE", "1");
    hv::ReportView& page = makeView();
    (void)page.grab();
    (void)page.grab();
    if (!hadTrace) qunsetenv("HV_TRACE");
    hv::setLogCapture({});
    std::vector<std::string> frames;
    for (const std::string& line : lines)
        if (line.starts_with("HV chart: first frame")) frames.push_back(line);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NE(frames[0].find("first frame of /data/proj at "), std::string::npos) << frames[0];
    EXPECT_NE(frames[0].find(" s after start, "), std::string::npos) << frames[0];
}

TEST_F(ReportPageTest, ANewReportOfTheSourceKeepsThePageAndItsStateAndShowsTheNewResult) {
    hv::ReportView& page = makeView();
    page.activateWindow();
    QApplication::setActiveWindow(&page);
    settleChart();
    SunburstView* chart = &page.chart();
    page.pinchBy(0.2); // a pinch under way
    auto* legend = page.legendSlot()->findChild<hv::LegendSwitch*>();
    ASSERT_NE(legend, nullptr);
    // The keyboard focus sits in a piece that is about to be replaced.
    legend->legend().scrollArea().setFocus();
    ASSERT_TRUE(legend->legend().scrollArea().hasFocus());

    // A deep scan found more in the same source: a new tree, a new model (whose layout version starts over
    // as the old one's did).
    using Spec = hv::test::Spec;
    auto fresh = reports.make(
        report->source(), "/data/proj",
        Spec::dir("", {Spec::dir("found", {Spec::file("z.bin", 70000)}), Spec::file("file.bin", 1000)}));
    const std::weak_ptr<hv::ReportModel> previous = report;
    page.setReport(fresh);
    report = fresh;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(previous.expired()) << "nothing on the page holds the previous model any more";

    // The page's own state carried on.
    EXPECT_EQ(&page.chart(), chart);
    EXPECT_NEAR(page.pinchScale(), 1.07, 1e-9);
    EXPECT_TRUE(page.pinch().active());
    EXPECT_TRUE(page.chart().hasFocus()) << "the keyboard stays on the page, in its chart";

    // Everything shows the new result.
    EXPECT_EQ(chart->transition().tree().get(), &fresh->tree());
    EXPECT_EQ(chart->chartLayout().focus(), fresh->tree().root());
    // (Node refs are indices: the new tree's "found" has the old "big"'s; only its angles tell them apart.)
    const auto foundKey = SegmentKey::node(at("found"));
    ASSERT_TRUE(fresh->layout().segment(foundKey).has_value());
    EXPECT_EQ(chart->chartLayout().segment(foundKey), fresh->layout().segment(foundKey));
    legend = page.legendSlot()->findChild<hv::LegendSwitch*>();
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(legend->legend().content().rowTotal, 71000u);
    EXPECT_EQ(page.binSlot()->findChildren<CollectorView*>().size(), 1u);

    // Input reaches the new model: the chart's hover, the keys, the Waste bin panel and drops on the chart.
    settleChart();
    chart->handleHover(middleOf(*chart, *fresh->layout().segment(foundKey)));
    EXPECT_EQ(fresh->chartHover(), foundKey);
    QTest::keyClick(&page, Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(fresh->collected().size(), 1u);
    EXPECT_EQ(page.binSlot()->findChild<CollectorView*>()->look().button, hv::CollectorLook::Button::empty);
    const auto payload = hv::DragPayload::write(hv::DragPayload::Kind::uncollect, *fresh, at("found"));
    EXPECT_TRUE(page.hooks().chartDropped(*payload));
    QCoreApplication::processEvents(); // the payload's text arrives on the next turn
    EXPECT_TRUE(fresh->collected().empty());
    fresh->navigate(at("found"), std::nullopt, true);
    auto* path = page.navigationSlot()->findChild<hv::PathBar*>();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->content().chain(), (std::vector<hv::NodeRef>{fresh->tree().root(), at("found")}));
    page.pinchEnded();
    EXPECT_EQ(page.pinchScale(), 1);
}
