/*
 * Checks the geometry behind the app's drawn shapes: the sprout logo, capsule segments rounded at
 * chosen ends, and continuous-corner rectangles. It also covers the widths and stripes of the
 * usage and scanning bars and the fill colours of pill buttons and segments. Path tests probe
 * points with QPainterPath::contains and compare bounding rects. onPathPoints and passesThrough
 * read the path's elements to confirm that given points lie on the outline. Numeric helpers are
 * fed out-of-range, negative and NaN inputs to pin where each one clamps.
 */
#include "look/BarGeometry.h"
#include "look/CapsuleSegmentShape.h"
#include "look/ContinuousRect.h"
#include "look/PillButtonStyle.h"
#include "look/SegmentStyle.h"
#include "look/SproutShape.h"
#include "look/Theme.h"

#include <QPainterPath>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// The points a path passes through (move and line targets and curve ends), not its control points.
std::vector<QPointF> onPathPoints(const QPainterPath& path) {
    // Qt stores a cubic as a CurveTo element holding the first control point, then two data
    // elements holding the second control point and the end point.
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo() || e.isLineTo()) points.emplace_back(e.x, e.y);
        if (e.isCurveTo()) {
            // The curve's end is therefore element i + 2, and the loop skips both data elements so
            // they are not read as points.
            const QPainterPath::Element end = path.elementAt(i + 2);
            points.emplace_back(end.x, end.y);
            i += 2;
        }
    }
    return points;
}

// Matching is exact to 1e-9 per axis, so expected points must come out of the path's own
// arithmetic: 0.04 × 28 must equal 1.12 to that tolerance.
bool passesThrough(const QPainterPath& path, QPointF p) {
    for (const QPointF& q : onPathPoints(path))
        if (std::abs(q.x() - p.x()) < 1e-9 && std::abs(q.y() - p.y()) < 1e-9) return true;
    return false;
}

// NaN is passed to each geometry helper to check that it falls back to a defined shape or width.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(SproutShape, PointsInTheLogoFrame) {
    const QPainterPath path = SproutShape::path(QRectF(0, 0, 14, 16));
    int subpaths = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        subpaths += path.elementAt(i).isMoveTo();
    // Three move-tos means three subpaths.
    EXPECT_EQ(subpaths, 3);
    // Stem ends, stem top, leaf tips (the figures a person would check in a 14 × 16 frame).
    for (QPointF p : {QPointF(6.58, 15.68), QPointF(7.70, 15.68), QPointF(6.58, 8.0), QPointF(7.70, 8.0),
                      QPointF(0.56, 1.6), QPointF(13.44, 0.32), QPointF(7.0, 8.64), QPointF(7.28, 7.36)})
        EXPECT_TRUE(passesThrough(path, p)) << p.x() << "," << p.y();
    // Under QPainterPath's default odd-even rule, an area covered by two subpaths would be left
    // unfilled.
    EXPECT_EQ(path.fillRule(), Qt::WindingFill);
    EXPECT_TRUE(path.contains(QPointF(3.5, 4.5)));  // inside the left leaf
    EXPECT_TRUE(path.contains(QPointF(10.5, 2.5))); // inside the right leaf
    EXPECT_FALSE(path.contains(QPointF(12, 14)));   // beside the stem
    // Another frame stretches it, offset by the frame's corner.
    EXPECT_TRUE(
        passesThrough(SproutShape::path(QRectF(10, 20, 28, 16)), QPointF(10 + 0.04 * 28, 20 + 0.10 * 16)));
}

TEST(CapsuleSegmentShape, RoundsOnlyTheNamedEnds) {
    struct Case {
        SegmentEdges edges;
        QRectF rect;
        QPointF topLeftProbe, topRightProbe;
        bool leftSquare, rightSquare;
    };
    // With height 30 a rounded end has radius 15 about (15, 15). A probe at (1, 1) is about 19.8
    // from that centre, so it is outside a rounded end but inside a square one.
    const QRectF wide(0, 0, 100, 30);
    const QRectF chevron(0, 0, 30, 30);
    // Unrounded ends are probed half a pixel in from the corners. The 30 × 30 case checks that a
    // segment no wider than tall still rounds only its trailing end.
    const Case cases[] = {
        {{true, false}, wide, {1, 1}, {99, 1}, false, true},
        {{false, true}, wide, {1, 1}, {99, 1}, true, false},
        {{true, true}, wide, {1, 1}, {99, 1}, false, false},
        {{false, false}, wide, {0.5, 0.5}, {99.5, 0.5}, true, true},
        {{false, true}, chevron, {0.5, 0.5}, {29.5, 0.5}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "leading " << c.edges.leading << " trailing " << c.edges.trailing
                                        << " width " << c.rect.width());
        const QPainterPath path = CapsuleSegmentShape{c.edges}.path(c.rect);
        EXPECT_EQ(path.contains(c.topLeftProbe), c.leftSquare);
        EXPECT_EQ(path.contains(c.topRightProbe), c.rightSquare);
        // The centre is always inside, and rounding never changes the bounding rect.
        EXPECT_TRUE(path.contains(c.rect.center()));
        EXPECT_NEAR(path.boundingRect().width(), c.rect.width(), 1e-6);
        EXPECT_NEAR(path.boundingRect().height(), c.rect.height(), 1e-6);
    }
    // A rounded end is a half circle of radius h / 2, whatever the width: the end's middle is on the edge.
    const QPainterPath leading = CapsuleSegmentShape{{true, false}}.path(wide);
    // (0.5, 15) is the middle of the left end, just inside the arc that touches x = 0.
    EXPECT_TRUE(leading.contains(QPointF(0.5, 15)));
    // The arc crosses the diagonal at about (4.39, 4.39). The probe is half a pixel further out,
    // near (3.89, 3.89), about 15.7 from the centre, so it must be outside.
    EXPECT_FALSE(leading.contains(QPointF(15 - 15 / std::sqrt(2.0) - 0.5, 15 - 15 / std::sqrt(2.0) - 0.5)));
}

TEST(ContinuousRect, RadiiAreLimitedAndInvalidOnesAreSquare) {
    const QRectF r(10, 10, 200, 100);
    // Square corners for 0, negative and NaN.
    for (double radius : {0.0, -4.0, kNaN}) {
        const QPainterPath p = ContinuousRect::path(r, radius);
        EXPECT_TRUE(p.contains(QPointF(10.2, 10.2))) << radius;
        EXPECT_TRUE(p.contains(QPointF(209.8, 109.8))) << radius;
    }
    // Rounded corners leave the corner out but keep the edges' middles.
    const QPainterPath rounded = ContinuousRect::path(r, 16);
    // With radius 16, a point 1 px in from the corner lies outside the curve.
    EXPECT_FALSE(rounded.contains(QPointF(11, 11)));
    EXPECT_TRUE(rounded.contains(QPointF(110, 10.2)));
    EXPECT_TRUE(rounded.contains(QPointF(10.2, 60)));
    EXPECT_EQ(rounded.boundingRect(), r);
    // A radius beyond half the shorter side is a capsule: the ends are half circles.
    const QPainterPath huge = ContinuousRect::path(r, 500);
    const QPainterPath capsule = ContinuousRect::capsule(r);
    EXPECT_EQ(huge.boundingRect(), r);
    for (QPointF probe : {QPointF(12, 60), QPointF(25, 20), QPointF(60, 10.5), QPointF(200, 100)})
        EXPECT_EQ(huge.contains(probe), capsule.contains(probe)) << probe.x() << "," << probe.y();
    // An empty rect gives an empty path even with a positive radius.
    EXPECT_TRUE(ContinuousRect::path(QRectF(), 4).isEmpty());
}

TEST(BarGeometry, UsageFillWidth) {
    struct Case {
        double width, fraction, expected;
    };
    // The fraction is clamped to 0..1: 1.7 gives 200, while -0.2 and NaN give the floor. The fill
    // is width × fraction but never under 6 px, so 0.01 × 200 = 2 becomes 6, as do a 4-px and a
    // 0-px track.
    const Case cases[] = {
        {200, 0, 6},    {200, 1.7, 200}, {200, -0.2, 6},
        {200, kNaN, 6}, {200, 0.5, 100}, {200, 0.01, 6}, // 2 px would be narrower than the bar is high
        {4, 0.5, 6},                                     // a track narrower than 6 still gets a 6-px fill
        {4, 1, 6},      {0, 1, 6},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(BarGeometry::usageFillWidth(c.width, c.fraction), c.expected)
            << "W " << c.width << " f " << c.fraction;
}

TEST(BarGeometry, ScanningBandWidth) {
    struct Case {
        std::optional<double> progress;
        double expected;
    };
    // On a 300-px track, no progress gives the full band. Progress scales the band, so 0.5 gives
    // 150, and 2.0 is clamped to 300. 0, NaN and -1 all give 9 px, the same as 0.03 × 300.
    const Case cases[] = {{std::nullopt, 300}, {0.0, 9},  {0.5, 150}, {2.0, 300},
                          {kNaN, 9},           {-1.0, 9}, {0.03, 9}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(BarGeometry::scanningBandWidth(300, c.progress), c.expected)
            << (c.progress ? *c.progress : -99);
}

TEST(BarGeometry, StripesLeanForwardEveryTenPixels) {
    // Each stripe is a parallelogram 5 px wide at the top, leaning 6 px forward over its 6-px
    // height. Starts fall every 10 px from -16 to 94, so (94 + 16) / 10 + 1 = 12 stripes.
    const std::vector<QPolygonF> stripes = BarGeometry::stripes(100, 6, 0);
    ASSERT_FALSE(stripes.empty());
    const QPolygonF first = stripes.front();
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first[0], QPointF(-16, 6));
    EXPECT_EQ(first[1], QPointF(-10, 0));
    EXPECT_EQ(first[2], QPointF(-5, 0));
    EXPECT_EQ(first[3], QPointF(-11, 6));
    EXPECT_EQ(stripes.size(), 12u); // starts -16, -6, ..., 94
    EXPECT_LT(stripes.back()[0].x(), 100);
    // A phase of 5 shifts the first stripe's start from -16 to -11.
    EXPECT_DOUBLE_EQ(BarGeometry::stripes(100, 6, 5).front()[0].x(), -11);
    EXPECT_TRUE(BarGeometry::stripes(0, 6, 0).empty());

    // The phase moves 16 px a second and repeats every 0.625 s.
    EXPECT_DOUBLE_EQ(BarGeometry::stripePhase(0), 0);
    // The phase is 16 px per second wrapped at 10 px: 0.1 s gives 1.6, and 0.625 s gives 10, which
    // wraps to 0. Huge times keep the same phase within 1e-3, negative times wrap into 0..10, and
    // NaN gives 0.
    EXPECT_NEAR(BarGeometry::stripePhase(0.1), 1.6, 1e-12);
    EXPECT_NEAR(BarGeometry::stripePhase(0.625), 0, 1e-9);
    EXPECT_NEAR(BarGeometry::stripePhase(1e9 + 0.1), BarGeometry::stripePhase(0.1), 1e-3);
    const double negative = BarGeometry::stripePhase(-0.1);
    EXPECT_GE(negative, 0);
    EXPECT_LT(negative, 10);
    EXPECT_DOUBLE_EQ(BarGeometry::stripePhase(kNaN), 0);
}

TEST(PillButtonStyle, FillTable) {
    using S = PillButtonStyle::State;
    const PillButtonStyle accent{Theme::accent, 30, 14};
    const PillButtonStyle plain{std::nullopt, 30, 14};
    const DynamicColor accentPressed{Theme::accent.dark.withOpacityScaled(0.8),
                                     Theme::accent.light.withOpacityScaled(0.8)};
    struct Case {
        const char* what;
        const PillButtonStyle& style;
        S state;
        DynamicColor expected;
    };
    // State is read here as pressed, hovered, enabled. Pressed wins over hovered, and a disabled
    // button ignores the pointer. A tint pressed is the tint at 0.8 opacity, and a tint hovered is
    // adjustedColor of the tint by 0.05.
    const Case cases[] = {
        {"tint pressed", accent, {true, false, true}, accentPressed},
        {"tint pressed while hovered", accent, {true, true, true}, accentPressed},
        {"tint hovered", accent, {false, true, true}, adjustedColor(Theme::accent, 0.05)},
        {"tint normal", accent, {false, false, true}, Theme::accent},
        {"tint disabled under the pointer", accent, {false, true, false}, Theme::accent},
        {"plain pressed", plain, {true, true, true}, Theme::controlPressed},
        {"plain hovered", plain, {false, true, true}, Theme::controlHover},
        {"plain normal", plain, {false, false, true}, Theme::controlFill},
        {"plain disabled under the pointer", plain, {false, true, false}, Theme::controlFill},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.style.fill(c.state), c.expected) << c.what;
    // The hover tint lightens in dark and darkens in light.
    EXPECT_NEAR(accent.fill({false, true, true}).dark.green, 214 / 255.0 + 0.05, 1e-12);
    EXPECT_NEAR(accent.fill({false, true, true}).light.green, 210 / 255.0 - 0.05, 1e-12);

    EXPECT_EQ(accent.labelColor(), Theme::onAccent);
    EXPECT_EQ(plain.labelColor(), Theme::primaryText);
    // A label on a tint reads at 4.5:1 at rest and under the pointer, in both appearances (a light label on
    // the dark appearance's red read at 2.8:1).
    for (const auto& [name, tint] : {std::pair{"accent", Theme::accent}, std::pair{"danger", Theme::danger},
                                     std::pair{"warning", Theme::warning}}) {
        // Each tint is checked with its label in both appearances, at rest and under the pointer.
        const PillButtonStyle style{tint, 30, 14};
        for (const bool dark : {true, false})
            for (const bool hovered : {false, true})
                EXPECT_GE(contrastRatio(style.labelColor().resolved(dark),
                                        style.fill({false, hovered, true}).resolved(dark)),
                          4.5)
                    << name << (dark ? " dark" : " light") << (hovered ? " hovered" : "");
    }
    // A disabled label is drawn at 0.4 opacity.
    EXPECT_DOUBLE_EQ(PillButtonStyle::labelOpacity(false), 0.4);
    EXPECT_DOUBLE_EQ(PillButtonStyle::labelOpacity(true), 1.0);

    // With both arguments true the pressed colour wins, and with both false the plain fill is
    // used.
    EXPECT_EQ(SegmentStyle::fill(true, true), Theme::controlPressed);
    EXPECT_EQ(SegmentStyle::fill(false, true), Theme::controlHover);
    EXPECT_EQ(SegmentStyle::fill(false, false), Theme::controlFill);
}
