/*
 * Renders a 600 x 600 SunburstView off screen and checks what it shows and how it answers input.
 * It checks the blank centre before the opening blossom, still colours and transparent gaps, a
 * full ring with no seam, and the zoom to a folder. It also checks hit testing and hover keys,
 * clicks and drags passed to the Actions callbacks, input held during the blossom, hover label
 * placement, the pulse drawn over the cached picture, the context menu target, pinch and
 * Ctrl+wheel, and when the view stays subscribed to the shared FrameTicker. Expected points and
 * colours are computed from the chart's geometry and colour rules.
 */
#include "ChartFixture.h"
#include "PixelProbe.h"

#include "chart/ChartGeometry.h"
#include "chart/ChartTime.h"
#include "chart/SunburstPainter.h"
#include "look/FrameTicker.h"
#include "look/Theme.h"
#include "platform/Log.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;
// A 600 x 600 chart has scale (300 - 16) / 316, about 0.899.
const double kScale = (300.0 - 16) / 316; // of a 600 x 600 chart
const QPointF kCenter(300, 300);

// The middle of ring `depth` at a layout angle.
QPointF ringPoint(int depth, double angle, double along = 0.5) {
    // along is the fraction of the way from the ring's inner radius to its outer one, so 0.5 is
    // mid-ring.
    const ChartGeometry::Radii r = ChartGeometry::ringRadii(depth, kScale);
    return ChartGeometry::pointAt(kCenter, angle, r.inner + (r.outer - r.inner) * along);
}

// The still colour of a segment at a point: its fill darkened by the radial shade there.
QColor stillColor(const hv::SunburstSegment& segment, QPointF at, bool dark) {
    const ChartGeometry::Radii r = ChartGeometry::ringRadii(segment.depth, kScale);
    const double distance = std::hypot(at.x() - kCenter.x(), at.y() - kCenter.y());
    // The shade darkens by 26/255 at the ring's inner edge and falls linearly to nothing at the
    // outer edge. Mid-ring it is 13/255.
    const double shade = 26.0 / 255 * (1 - (distance - r.inner) / (r.outer - r.inner));
    // Each channel of the converted fill is multiplied by 1 - shade.
    const QColor fill = SunburstPainter::p3Color(SunburstPainter::drawColor(segment, dark));
    return QColor::fromRgbF(float(fill.redF() * (1 - shade)), float(fill.greenF() * (1 - shade)),
                            float(fill.blueF() * (1 - shade)));
}

class ViewTest : public ChartTest {
protected:
    // Records a test failure and returns an empty segment when the path has no segment in the
    // view's current layout.
    hv::SunburstSegment segmentOf(const SunburstView& view, const std::string& path) {
        const auto s = view.chartLayout().segment(hv::SegmentKey::node(at(path)));
        EXPECT_TRUE(s) << path;
        return s.value_or(hv::SunburstSegment{});
    }
};

} // namespace

// Nothing is settled, so 299 ms in, the blossom, which starts at 300 ms, has not begun.
TEST_F(ViewTest, NothingButTheCentreBeforeTheBlossomStarts) {
    auto view = makeView(false);
    advance(ms(299));
    const QImage image = render(*view);
    EXPECT_EQ(hvtest::pixelAt(image, ringPoint(1, 1)).alpha(), 0);
    EXPECT_EQ(hvtest::pixelAt(image, ringPoint(2, 1)).alpha(), 0);
    // The probe helper returns an empty string when the pixel matches the colour.
    EXPECT_EQ(
        hvtest::probe(image, kCenter + QPointF(0, 40), Theme::chartCenter.color(true), "before-blossom"), "");
    EXPECT_TRUE(view->transition().isAnimating());
    // 0.9 s later the rings are all out, and 1.2 s after coming on screen the chart is still.
    advance(ms(900));
    EXPECT_TRUE(view->transition().isAnimating());
    advance(ms(1));
    EXPECT_FALSE(view->transition().isAnimating());
}

TEST_F(ViewTest, StillColoursAndGaps) {
    for (const bool dark : {true, false}) {
        m_appearance.setSetting(dark ? AppAppearance::Dark : AppAppearance::Light);
        auto view = makeView();
        // Renders at ratio 2 so the check also covers high-density output.
        const QImage image = render(*view, 2);
        const hv::SunburstSegment a = segmentOf(*view, "A");
        const hv::SunburstSegment b = segmentOf(*view, "B/b.dat");
        const hv::SunburstSegment c = segmentOf(*view, "c.txt");
        const QString name = dark ? QStringLiteral("still-dark") : QStringLiteral("still-light");
        // Different along fractions check the shade at different distances from the centre.
        for (const auto& [segment, along] : {std::pair{a, 0.5}, std::pair{b, 0.3}, std::pair{c, 0.7}}) {
            const QPointF p = ringPoint(segment.depth, (segment.start + segment.end) / 2, along);
            EXPECT_EQ(hvtest::probe(image, p, stillColor(segment, p, dark), name, 4), "") << segment.depth;
        }
        // The gap between A and B, between ring 1 and 2, and beyond the last ring stay transparent.
        EXPECT_EQ(hvtest::pixelAt(image, ringPoint(1, a.end)).alpha(), 0);
        EXPECT_EQ(hvtest::pixelAt(image, ChartGeometry::pointAt(kCenter, 1, 122 * kScale)).alpha(), 0);
        EXPECT_EQ(hvtest::pixelAt(image, ringPoint(4, 1)).alpha(), 0);
        // A drawn once into the cache and reused.
        (void)render(*view, 2);
        EXPECT_EQ(view->cacheRenders(), 1);
    }
}

TEST_F(ViewTest, WholeRingHasNoSeam) {
    // The tree is replaced before makeView, so the view shows it. Its one folder holds every byte
    // and spans the whole circle.
    m_tree = hv::test::buildTree("/r", Spec::dir("r", {Spec::dir("only", {Spec::file("f", 100)})}));
    auto view = makeView();
    const QImage image = render(*view);
    const hv::SunburstSegment only = segmentOf(*view, "only");
    ASSERT_GE(only.end - only.start, 2 * pi - 1e-6);
    // A seam would sit at angle 0 and 2 pi, so the check probes just either side of it, plus angle
    // 1 for comparison.
    for (const double angle : {0.0, 0.002, 2 * pi - 0.002, 1.0}) {
        const QPointF p = ringPoint(1, angle);
        EXPECT_EQ(hvtest::probe(image, p, stillColor(only, p, true), "whole-ring", 4), "") << angle;
    }
}

TEST_F(ViewTest, ZoomDrawsBothLayoutsAndSettles) {
    auto view = makeView();
    const hv::SunburstSegment bOld = segmentOf(*view, "B");
    view->setLayout(layoutOf(at("B")), 2);
    EXPECT_EQ(view->transition().kind().type, SunburstTransition::Kind::Type::zoom);
    // At the start B's file still sits in ring 2 where it was; at the end it fills ring 1 all round.
    const QImage start = render(*view);
    // Right after the zoom starts, B's file still sits in ring 2. After the 0.5 s zoom it fills
    // ring 1 all round, and ring 2 is empty.
    EXPECT_GT(hvtest::pixelAt(start, ringPoint(2, (bOld.start + bOld.end) / 2)).alpha(), 200);
    advance(ms(500));
    EXPECT_FALSE(view->transition().isAnimating());
    const QImage end = render(*view);
    EXPECT_GT(hvtest::pixelAt(end, ringPoint(1, 0.3)).alpha(), 250);
    EXPECT_EQ(hvtest::pixelAt(end, ringPoint(2, 0.3)).alpha(), 0);
}

TEST_F(ViewTest, HoverWritesBothKeysAndLeavingClearsOne) {
    auto view = makeView();
    std::vector<std::optional<hv::SegmentKey>> hovers, targets;
    SunburstView::Actions actions;
    actions.hoveredChanged = [&](auto key) { hovers.push_back(key); };
    actions.menuTargetChanged = [&](auto key) { targets.push_back(key); };
    view->setActions(actions);
    const hv::SegmentKey a = hv::SegmentKey::node(at("A"));

    // Exactly 64 * scale to the left of the centre is ring 1, in A (a 664-wide chart has scale 1).
    auto exact = makeView(true, {664, 664});
    exact->handleHover({332 - 64, 332});
    EXPECT_EQ(exact->hovered(), a);
    exact->handleHover({332 - 63.99, 332});
    EXPECT_EQ(exact->hovered(), std::nullopt);

    view->handleHover(ringPoint(1, 1));
    EXPECT_EQ(view->hovered(), a);
    EXPECT_EQ(view->menuTarget(), a);
    // The centre disc clears both keys.
    view->handleHover(kCenter + QPointF(10, 10));
    EXPECT_EQ(view->hovered(), std::nullopt);
    EXPECT_EQ(view->menuTarget(), std::nullopt);
    view->handleHover(ringPoint(1, 1));
    // Ending the hover clears the hovered key but keeps the menu target.
    view->handleHoverEnded();
    EXPECT_EQ(view->hovered(), std::nullopt);
    EXPECT_EQ(view->menuTarget(), a);
    // Outside the rings, and beyond the last ring of this layout, nothing is hit.
    view->handleHover({2, 2});
    EXPECT_EQ(view->menuTarget(), std::nullopt);
    // The callbacks fire only on a change. Hovered goes A, none, A, none; the menu target goes A,
    // none, A, none, where the last none is set by the point at (2, 2). The second view has no
    // actions and adds nothing.
    EXPECT_EQ(hovers.size(), 4u);
    EXPECT_EQ(targets.size(), 4u);
    // Ring 5 lies beyond this layout's deepest ring.
    EXPECT_EQ(view->segmentAt(ringPoint(5, 1)), std::nullopt);
}

TEST_F(ViewTest, InputWaitsForTheBlossomButIsTraced) {
    auto view = makeView(false);
    std::vector<std::string> lines;
    hv::setLogCapture([&](const std::string& line) { lines.push_back(line); });
    // Tracing is switched on only for this test and switched off again at its end.
    qputenv("HV_TRACE", "1");
    int zoomOuts = 0;
    SunburstView::Actions actions;
    actions.onZoomOut = [&] { ++zoomOuts; };
    view->setActions(actions);

    view->handleHover(ringPoint(1, 1));
    view->handleTap(kCenter);
    EXPECT_EQ(view->hovered(), std::nullopt);
    EXPECT_EQ(zoomOuts, 0);
    // During the blossom neither hover nor tap takes effect, and only the hover writes a trace
    // line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("hover"), std::string::npos);
    EXPECT_NE(lines[0].find("animating=1"), std::string::npos);

    // At 1.2 s the blossom is over, so the hover lands on A and a tap on the centre zooms out.
    advance(ms(1200));
    view->handleHover(ringPoint(1, 1));
    view->handleTap(kCenter);
    EXPECT_EQ(view->hovered(), hv::SegmentKey::node(at("A")));
    EXPECT_EQ(zoomOuts, 1);
    EXPECT_NE(lines.back().find("animating=0"), std::string::npos);
    qunsetenv("HV_TRACE");
    hv::setLogCapture({});
}

TEST_F(ViewTest, ClicksOpenFoldersAndSelectTheRest) {
    auto view = makeView();
    std::vector<hv::NodeRef> opened;
    std::vector<hv::SunburstSegment> selected;
    // Starts at a key that is not empty, so an empty value proves onOpen saw the hover already
    // cleared.
    std::optional<hv::SegmentKey> hoveredWhenOpened = hv::SegmentKey::hidden();
    SunburstView::Actions actions;
    actions.onOpen = [&](hv::NodeRef node) {
        opened.push_back(node);
        hoveredWhenOpened = view->hovered();
    };
    actions.onSelect = [&](const hv::SunburstSegment& s) { selected.push_back(s); };
    view->setActions(actions);

    const hv::SunburstSegment c = segmentOf(*view, "c.txt");
    view->handleHover(ringPoint(1, (c.start + c.end) / 2));
    // c.txt is a file, so a tap selects it.
    view->handleTap(ringPoint(1, (c.start + c.end) / 2));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].key, c.key);
    EXPECT_EQ(view->hovered(), c.key); // selecting leaves the hover alone
    EXPECT_TRUE(opened.empty());

    // A is a folder, so a tap opens it.
    view->handleHover(ringPoint(1, 1));
    view->handleTap(ringPoint(1, 1));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], at("A"));
    EXPECT_EQ(hoveredWhenOpened, std::nullopt);

    // Empty space does nothing.
    view->handleTap({2, 2});
    view->handleTap(ringPoint(4, 1));
    EXPECT_EQ(opened.size() + selected.size(), 2u);
}

TEST_F(ViewTest, ADragIsNotAClick) {
    auto view = makeView();
    int opens = 0;
    SunburstView::Actions actions;
    actions.onOpen = [&](hv::NodeRef) { ++opens; };
    view->setActions(actions);
    const QPoint on = ringPoint(1, 1).toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, on);
    // A release beyond the drag distance counts as a drag, while a 1-pixel move is still a click.
    QTest::mouseRelease(view.get(), Qt::LeftButton, {},
                        on + QPoint(QApplication::startDragDistance() + 4, 0));
    EXPECT_EQ(opens, 0);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, on);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, on + QPoint(1, 0));
    EXPECT_EQ(opens, 1);
}

TEST_F(ViewTest, HoverLabelBesideTheSegmentAndInsideTheView) {
    auto view = makeView();
    QString title = QStringLiteral("b");
    SunburstView::Actions actions;
    actions.describe = [&](const hv::SunburstSegment&) {
        return SunburstView::Description{title, "30 bytes"};
    };
    view->setActions(actions);
    const hv::SunburstSegment b = segmentOf(*view, "B");
    // Converts the layout angle to the screen angle that cos and sin expect.
    const double m = ChartGeometry::screenAngle((b.start + b.end) / 2);
    ASSERT_GE(std::cos(m), 0); // B's middle lies in the right half
    const double r = (64 + 122) / 2.0 * kScale;
    const QPointF anchor(kCenter.x() + std::cos(m) * r, kCenter.y() + std::sin(m) * r);

    view->setHighlighted(b.key);
    auto place = view->placeHoverLabel();
    ASSERT_TRUE(place);
    // The label sits 6 pixels to the right of the anchor at B's middle, in ring 1 at mid radius.
    EXPECT_NEAR(place->center.x(), anchor.x() + place->size.width() / 2 + 6, 1e-9);
    EXPECT_NEAR(place->center.y(), anchor.y(), 1e-9);
    EXPECT_EQ(place->size.height(), 46);

    // A long title makes the label 290 wide: it is pushed back so that its right edge stays 8 inside.
    title = QString(200, QLatin1Char('W'));
    // Highlighting again makes the label use the new title.
    view->setHighlighted(std::nullopt);
    view->setHighlighted(b.key);
    place = view->placeHoverLabel();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->size.width(), 290);
    EXPECT_NEAR(place->center.x() + place->size.width() / 2, 600 - 8, 1e-9);

    // No label for a key the layout lacks, nor while a blossom runs.
    view->setHighlighted(hv::SegmentKey::smaller(at("B")));
    EXPECT_EQ(view->placeHoverLabel(), std::nullopt);
    view->setHighlighted(b.key);
    // Showing the view again starts a new opening blossom, during which no label is placed.
    view->hide();
    view->show();
    EXPECT_EQ(view->placeHoverLabel(), std::nullopt);
}

TEST_F(ViewTest, PulsingSegmentGoesOverTheCacheAndLabelShows) {
    auto view = makeView();
    SunburstView::Actions actions;
    actions.describe = [](const hv::SunburstSegment&) { return SunburstView::Description{"A", "60 bytes"}; };
    view->setActions(actions);
    const hv::SunburstSegment a = segmentOf(*view, "A");
    const QPointF p = ringPoint(1, 1);
    (void)render(*view);
    view->setHighlighted(a.key);
    // At the pulse's peak, level 1 darkens each channel to 1 - 0.33 = 0.67.
    advance(ms(400)); // the top of the pulse: a third darker
    const QImage image = render(*view);
    const QColor still = stillColor(a, p, true);
    const QColor pulsed =
        QColor::fromRgbF(still.redF() * 0.67f, still.greenF() * 0.67f, still.blueF() * 0.67f);
    EXPECT_EQ(hvtest::probe(image, p, pulsed, "pulse", 4), "");
    // The pulse is drawn over the cached picture, so the cache is rendered only once.
    EXPECT_EQ(view->cacheRenders(), 1);
    // Part-way through the pulse the colour is darkened in proportion to the level.
    advance(ms(230));
    const double level = view->fader().highlightLevel(a.key, chartSeconds(m_clock));
    ASSERT_GT(level, 0.2);
    ASSERT_LT(level, 0.8);
    const float f = float(1 - 0.33 * level);
    EXPECT_EQ(hvtest::probe(render(*view), p,
                            QColor::fromRgbF(still.redF() * f, still.greenF() * f, still.blueF() * f),
                            "mid-pulse", 4),
              "");
    // The label sits on the right of A's middle (A's middle is at the top, so the label is right of it).
    const auto place = view->placeHoverLabel();
    ASSERT_TRUE(place);
    // A pixel 4 pixels inside the label's right edge must be nearly opaque.
    EXPECT_GT(hvtest::pixelAt(image, place->center + QPointF(place->size.width() / 2 - 4, 0)).alpha(), 200);
}

TEST_F(ViewTest, MenuTargetIsHitTestedWhenTheMenuOpens) {
    auto view = makeView();
    std::optional<hv::SegmentKey> targetAtMenu = hv::SegmentKey::hidden();
    SunburstView::Actions actions;
    actions.contextMenu = [&](QPoint) { targetAtMenu = view->menuTarget(); };
    view->setActions(actions);
    // The pointer last hovered the centre; the menu opens over c.txt without a move in between.
    view->handleHover(kCenter);
    const hv::SunburstSegment c = segmentOf(*view, "c.txt");
    const QPoint on = ringPoint(1, (c.start + c.end) / 2).toPoint();
    QContextMenuEvent event(QContextMenuEvent::Mouse, on, view->mapToGlobal(on));
    QApplication::sendEvent(view.get(), &event);
    // The target comes from the menu event's own position, not from the last hover.
    EXPECT_EQ(targetAtMenu, c.key);
}

TEST_F(ViewTest, PinchAndCtrlWheel) {
    auto view = makeView();
    std::vector<double> pinches;
    SunburstView::Actions actions;
    actions.onPinch = [&](double by) { pinches.push_back(by); };
    view->setActions(actions);
    const QPointF at = ringPoint(1, 1);
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                              view->mapToGlobal(at), 0.25, {}, {});
    QApplication::sendEvent(view.get(), &pinch);
    // A wheel turn without Ctrl produces no pinch.
    QWheelEvent plain(at, view->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &plain);
    QWheelEvent zoomOut(at, view->mapToGlobal(at), {}, {0, -240}, Qt::NoButton, Qt::ControlModifier,
                        Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &zoomOut);
    ASSERT_EQ(pinches.size(), 2u);
    EXPECT_DOUBLE_EQ(pinches[0], 0.25);
    // Ctrl+wheel of -240 is passed on as -0.2, so each 120-unit notch counts as 0.1.
    EXPECT_DOUBLE_EQ(pinches[1], -0.2);
}

TEST_F(ViewTest, FramesAreAskedOnlyWhileSomethingMoves) {
    auto view = makeView(false);
    FrameTicker& ticker = FrameTicker::shared();
    // The view is subscribed to frames from the start of the opening blossom and is released once
    // it ends at 1.2 s.
    EXPECT_TRUE(ticker.isSubscribed(view.get()));
    advance(ms(1200));
    EXPECT_FALSE(ticker.isSubscribed(view.get()));
    // A highlighted segment pulses for as long as it stays highlighted, and settles 0.17 s after.
    view->setHighlighted(hv::SegmentKey::node(at("A")));
    advance(ms(5000));
    EXPECT_TRUE(ticker.isSubscribed(view.get()));
    view->setHighlighted(std::nullopt);
    // Unhighlighting releases frames 0.17 s later, when the fade settles.
    advance(ms(170));
    EXPECT_FALSE(ticker.isSubscribed(view.get()));
}
