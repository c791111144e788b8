/*
 * Pins the chart's geometry and colour rules to exact values. The checks cover the fixed ring
 * boundaries and their scaling, the chart's scale and centre, distance-to-ring lookup, and
 * conversion between screen points and layout angles. They also cover gap and corner sizes,
 * segment colours, which segment shapes are too small or invalid to draw, and how far each ring
 * has grown at a given point in the opening blossom.
 */
#include "chart/ChartGeometry.h"
#include "chart/SegmentOutline.h"
#include "chart/SunburstPainter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace ChartGeometry;
using Kind = hv::SunburstSegment::Kind;

namespace {
// Radians in one degree.
constexpr double degree = std::numbers::pi / 180;
}

TEST(ChartGeometry, RingsAndScale) {
    // Ring d lies between boundaries d - 1 and d: ring 1 spans 64 to 122, and ring 9 spans 306 to
    // 316.
    EXPECT_EQ(ringBoundaries(), (std::array<double, 10>{64, 122, 166, 202, 232, 257, 277, 293, 306, 316}));
    struct Case {
        int depth;
        double inner, outer;
    };
    // Depths outside 1 to 9 give zero-width rings, pinned at the innermost boundary (64) or the
    // outermost one (316).
    for (const Case& c :
         {Case{1, 64, 122}, Case{9, 306, 316}, Case{0, 64, 64}, Case{-3, 64, 64}, Case{12, 316, 316}}) {
        const Radii r = ringRadii(c.depth, 1);
        EXPECT_EQ(r.inner, c.inner) << c.depth;
        EXPECT_EQ(r.outer, c.outer) << c.depth;
    }
    // Both radii are multiplied by the scale: ring 2's outer 166 * 1.5 = 249.
    EXPECT_EQ(ringRadii(2, 1.5).outer, 249);

    // The cases follow (half the shorter side - 16) / 316, kept within 0.5 to 1.6. 300 x 800 gives
    // 134 / 316 = 0.42, raised to 0.5. 1200 x 1200 gives 1.85, cut to 1.6. Empty and NaN sizes
    // fall back to 0.5.
    EXPECT_EQ(chartScale({300, 800}), 0.5);
    EXPECT_EQ(chartScale({1200, 1200}), 1.6);
    EXPECT_NEAR(chartScale({700, 900}), (350.0 - 16) / 316, 1e-12);
    EXPECT_EQ(chartScale({0, 0}), 0.5);
    EXPECT_EQ(chartScale({std::nan(""), 500}), 0.5);
    EXPECT_EQ(chartCenter({700, 500}), QPointF(350, 250));

    struct Index {
        double distance;
        std::optional<int> ring;
    };
    // Below 64 is the centre disc, index 0. Each ring includes its inner boundary and excludes its
    // outer one. At 316 or beyond, or at NaN, there is no ring.
    for (const Index& c : {Index{63.9, 0}, Index{64, 1}, Index{121.99, 1}, Index{122, 2}, Index{315.9, 9},
                           Index{316, std::nullopt}, Index{std::nan(""), std::nullopt}})
        EXPECT_EQ(ringIndex(c.distance, 1), c.ring) << c.distance;
    // The distance is compared with the scaled boundaries, so 64 * 1.3 at scale 1.3 is exactly
    // ring 1's inner edge.
    EXPECT_EQ(ringIndex(64 * 1.3, 1.3), 1);
}

TEST(ChartGeometry, GapsAndCorners) {
    // Gaps depend on both depth and scale. At scale 1, depth 0 gets a 3-pixel gap.
    EXPECT_DOUBLE_EQ(segmentGap(6, 0.5), 2.25);
    EXPECT_DOUBLE_EQ(segmentGap(7, 0.5), 1.875);
    EXPECT_DOUBLE_EQ(segmentGap(3, 1.2), 3.6);
    EXPECT_DOUBLE_EQ(segmentGap(0, 1), 3);
    // Corner radii fall from 4 in ring 1 to 2 in ring 9 and stay at 2 deeper. Depth 0 at half
    // scale still gives 4.
    EXPECT_DOUBLE_EQ(segmentCorner(1, 1), 4);
    EXPECT_DOUBLE_EQ(segmentCorner(9, 1), 2);
    EXPECT_DOUBLE_EQ(segmentCorner(0, 0.5), 4);
    EXPECT_DOUBLE_EQ(segmentCorner(14, 1), 2);
}

TEST(ChartGeometry, AngleMappingBothWays) {
    // Every probe lies 50 pixels from the centre.
    const QPointF c(100, 100);
    struct Probe {
        QPointF point;
        double angle;
    };
    // Left, 4 degrees below left (the layout's zero), straight up, 5 degrees below left.
    for (const Probe& p : {Probe{{50, 100}, 4 * degree},
                           Probe{{100 - 50 * std::cos(4 * degree), 100 + 50 * std::sin(4 * degree)}, 0},
                           Probe{{100, 50}, 94 * degree},
                           Probe{{100 - 50 * std::cos(5 * degree), 100 + 50 * std::sin(5 * degree)},
                                 2 * std::numbers::pi - degree}}) {
        const Polar polar = polarOf(p.point, c);
        EXPECT_NEAR(polar.angle, p.angle, 1e-9) << p.point.x() << "," << p.point.y();
        EXPECT_NEAR(polar.distance, 50, 1e-9);
        // pointAt must invert polarOf for every probe.
        const QPointF back = pointAt(c, p.angle, 50);
        EXPECT_NEAR(back.x(), p.point.x(), 1e-9);
        EXPECT_NEAR(back.y(), p.point.y(), 1e-9);
    }
    // 4 degrees is 0.0698 rad and 94 degrees is 1.6406 rad.
    EXPECT_NEAR(polarOf({50, 100}, c).angle, 0.0698, 1e-4);
    EXPECT_NEAR(polarOf({100, 50}, c).angle, 1.6406, 1e-4);
    // Qt's arcs run anticlockwise in degrees: a quarter turn clockwise on screen is 90 degrees less.
    EXPECT_NEAR(qtDegrees(std::numbers::pi / 2) - qtDegrees(0), -90, 1e-9);
}

TEST(ChartGeometry, HueTonesAndColours) {
    struct Tone {
        double hue, saturation, lightness;
    };
    // hueTone takes degrees: 360 reads like 0. 400 and a NaN hue both give the same tone as 15.
    for (const Tone& t : {Tone{0, 0.785, 0.67}, Tone{360, 0.785, 0.67}, Tone{15, 0.79, 0.72},
                          Tone{400, 0.79, 0.72}, Tone{std::nan(""), 0.79, 0.72}, Tone{30, 0.83, 0.73}}) {
        const SegmentColor::Tone got = SegmentColor::hueTone(t.hue);
        EXPECT_NEAR(got.saturation, t.saturation, 1e-9) << t.hue;
        EXPECT_NEAR(got.lightness, t.lightness, 1e-9) << t.hue;
    }
    struct Rgb {
        int depth;
        bool light;
        double hue;
        int r, g, b;
    };
    // segmentRGB takes its hue as a fraction of a turn. The same hue gives a paler colour with the
    // second flag off and a darker one with it on, here 156, 252, 229 against 40, 205, 166.
    for (const Rgb& c : {Rgb{2, false, 0.5, 156, 252, 229}, Rgb{2, true, 0.5, 40, 205, 166},
                         Rgb{1, false, 0.0, 236, 97, 97}}) {
        const SegmentColor::Rgb got = SegmentColor::segmentRGB(c.depth, c.light, c.hue);
        // Each channel may be off by one step of 255.
        EXPECT_NEAR(got.red * 255, c.r, 1) << c.depth << c.light << c.hue;
        EXPECT_NEAR(got.green * 255, c.g, 1);
        EXPECT_NEAR(got.blue * 255, c.b, 1);
    }
    // Hues wrap into 0 ... 1, and a hue that is not a number reads as 0.
    EXPECT_EQ(SegmentColor::segmentRGB(3, false, -0.25), SegmentColor::segmentRGB(3, false, 0.75));
    EXPECT_EQ(SegmentColor::segmentRGB(3, true, 1.0), SegmentColor::segmentRGB(3, true, 0.0));
    EXPECT_EQ(SegmentColor::segmentRGB(3, true, std::nan("")), SegmentColor::segmentRGB(3, true, 0.0));

    // Files, smaller objects and hidden space get fixed colours whatever their depth or hue.
    // Directories use the hued colour.
    EXPECT_EQ(segmentDrawRGB(Kind::file, 4, 0.3, false), fileDark);
    EXPECT_EQ(segmentDrawRGB(Kind::file, 4, 0.3, true), fileLight);
    EXPECT_EQ(segmentDrawRGB(Kind::smallerObjects, 2, 0.3, true), smallerLight);
    EXPECT_EQ(segmentDrawRGB(Kind::hiddenSpace, 1, 0.8, true), hiddenSpace);
    EXPECT_EQ(segmentDrawRGB(Kind::directory, 2, 0.5, false), SegmentColor::segmentRGB(2, false, 0.5));
}

TEST(ChartGeometry, SkippedAndFallbackSegments) {
    // A segment from angle 0 to 1 between radii 100 and 140, with opacity 1 and 4-pixel corners.
    // Each case changes one field.
    const SegmentGeometry base{0, 1, 100, 140, 1, 3, 4};
    struct Case {
        const char* what;
        SegmentGeometry g;
        bool drawn;
        double round; // the corner kept when drawn
    };
    const auto with = [&](auto change) {
        SegmentGeometry g = base;
        change(g);
        return g;
    };
    // A segment is skipped when it is too thin in angle or radius, almost invisible, or not
    // finite. Corners drop to 0 when the segment is too narrow for them or the corner radius is
    // tiny.
    const Case cases[] = {
        {"plain", base, true, 4},
        {"0.0004 rad wide", with([](auto& g) { g.end = 0.0004; }), false, 0},
        {"0.2 px thin", with([](auto& g) { g.outerRadius = 100.2; }), false, 0},
        {"faded to 0.01", with([](auto& g) { g.opacity = 0.01; }), false, 0},
        {"NaN angle", with([](auto& g) { g.end = std::nan(""); }), false, 0},
        {"infinite radius", with([](auto& g) { g.outerRadius = INFINITY; }), false, 0},
        // 0.06 rad at radius ~130 is ~8 px: too narrow for 4-px corners inside 1.5-px gaps, wide enough for a
        // sharp wedge.
        {"too narrow for corners", with([](auto& g) { g.end = 0.06; }), true, 0},
        {"too narrow for anything", with([](auto& g) { g.end = 0.02; }), false, 0},
        {"small corner", with([](auto& g) { g.cornerRadius = 0.3; }), true, 0},
    };
    for (const Case& c : cases) {
        // core is empty for a skipped segment. Otherwise round is the corner radius that will
        // actually be drawn.
        const auto core = SegmentOutline::core(c.g);
        EXPECT_EQ(core.has_value(), c.drawn) << c.what;
        if (core) {
            EXPECT_EQ(core->round, c.round) << c.what;
        }
    }
    // A whole ring has no side edges.
    const auto ring = SegmentOutline::core(with([](auto& g) { g.end = 2 * std::numbers::pi; }));
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->full);
}

TEST(ChartGeometry, BlossomTiming) {
    hv::SunburstSegment ring1{.key = hv::SegmentKey::hidden(), .depth = 1, .start = 1, .end = 2};
    hv::SunburstSegment ring9 = ring1;
    ring9.depth = 9;
    const double scale = 1;
    // Ring 1 is full-width at 0.55 of the time; ring 9 starts at 0.48 and reaches t = 0.945 at the end.
    EXPECT_NEAR(SunburstPainter::blossomGeometry(ring1, scale, 0.55).outerRadius, 122, 1e-9);
    EXPECT_NEAR(SunburstPainter::blossomGeometry(ring9, scale, 0.48).outerRadius, 306, 1e-9);
    const double t = (1 - 8 * 0.06) / 0.55;
    EXPECT_NEAR(t, 0.945, 1e-3);
    const SegmentGeometry end = SunburstPainter::blossomGeometry(ring9, scale, 1);
    // Growth eases out as 1 - (1 - t)^3. With t = 0.52 / 0.55 = 0.945, ring 9 ends at 306 + 10 *
    // 0.9998, just short of 316.
    EXPECT_NEAR((end.outerRadius - 306) / 10, 1 - std::pow(1 - t, 3), 1e-12);
    EXPECT_NEAR((end.outerRadius - 306) / 10, 0.9998, 1e-4);
    // A quarter of the way, the fan is open 6.25 % from angle 0; before the start nothing has any width.
    const SegmentGeometry quarter = SunburstPainter::blossomGeometry(ring1, scale, 0.25);
    EXPECT_DOUBLE_EQ(quarter.start, 0.0625);
    EXPECT_DOUBLE_EQ(quarter.end, 0.125);
    EXPECT_TRUE(SegmentOutline::isSkipped(SunburstPainter::blossomGeometry(ring1, scale, 0)));
}
