/*
 * Tests for the hidden-space breakdown. HiddenSpace::parts splits a Figures value into purgeable,
 * snapshot, other-volume and still-hidden parts, and hiddenParts derives the same parts from a
 * report model. HiddenSpace::donut turns those parts, a growth factor and a drawing size into arcs
 * and ring measures. partColor and headerColor give the shades, and needsAccess decides whether
 * deep-scan advice is shown. The tests follow the data path from figures to parts to donut.
 */
#include "report/HiddenSpace.h"
#include "ReportFixture.h"

#include <gtest/gtest.h>
#include <numbers>

namespace HiddenSpace = hv::HiddenSpace;
using HiddenSpace::Figures;

namespace {

constexpr double pi = std::numbers::pi;

// Copies each part's bytes in order, so that comparing whole vectors checks the values and their
// order in one step.
std::vector<uint64_t> bytesOf(const std::vector<HiddenSpace::Part>& parts) {
    std::vector<uint64_t> out;
    for (const HiddenSpace::Part& p : parts)
        out.push_back(p.bytes);
    return out;
}

TEST(HiddenSpaceTest, PartsAddUpToTheHiddenSpaceAndNeverGoBelowZero) {
    struct Case {
        const char* name;
        Figures figures;
        std::vector<uint64_t> expected; // purgeable, snapshots, volumes, still hidden
    };
    // In the first case, 1000 hidden minus 100 purgeable minus 300 on other volumes leaves 600
    // still hidden, and snapshot bytes stay 0. Other volumes are capped at the hidden total (900 →
    // 500), but they are not capped at what is left after purgeable space: in the "purgeable
    // beyond" case they keep 300 while the remainder clamps to 0. A report that is not a whole
    // volume gets zeros in every part, yet still has four parts.
    const Case cases[] = {
        {"all four", {1000, 100, 300, true, 2}, {100, 0, 300, 600}},
        {"other volumes only", {500, 0, 500, true, 0}, {0, 0, 500, 0}},
        {"other volumes beyond the hidden space", {500, 0, 900, true, 0}, {0, 0, 500, 0}},
        {"not a whole volume", {0, 0, 900, false, std::nullopt}, {0, 0, 0, 0}},
        // Figures from different moments may disagree: what is still hidden stops at 0.
        {"purgeable beyond what is left", {500, 400, 300, true, 0}, {400, 0, 300, 0}},
        {"nothing hidden", {0, 0, 0, true, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parts = HiddenSpace::parts(c.figures);
        EXPECT_EQ(bytesOf(parts), c.expected);
        // The size is asserted only after the bytes comparison, so that parts[1] is never read
        // from a shorter vector. The bytes EXPECT alone would fail without stopping the case.
        ASSERT_EQ(parts.size(), 4u);
        // The snapshot count passes through unchanged, including nullopt.
        EXPECT_EQ(parts[1].count, c.figures.snapshotCount);
    }
}

TEST(HiddenSpaceTest, PartsInTheirFixedOrderWithTitlesAndShades) {
    // Default figures still yield all four parts, so ids, titles and shades are checked apart from
    // any sizes.
    const auto parts = HiddenSpace::parts({});
    const char* ids[] = {"purgeable", "snapshots", "volumes", "hidden"};
    const char* titles[] = {"purgeable space", "snapshots…", "other volumes", "still hidden"};
    // Exact double equality: the shades are expected to be these literals, not computed values.
    const double shades[] = {1.0, 0.8, 0.62, 0.45};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(parts[i].id, ids[i]);
        EXPECT_EQ(parts[i].title, titles[i]);
        EXPECT_EQ(parts[i].shade, shades[i]);
    }
}

TEST(HiddenSpaceTest, AReportsPartsComeFromItsFigures) {
    hvtest::ReportFixture f;
    // 200'000 used, 100'065 in the tree: 99'935 hidden, of which 50'000 purgeable.
    auto model = f.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 800'000, 850'000);
    // 99,935 hidden minus 50,000 purgeable (850,000 − 800,000) leaves 49,935 still hidden. No
    // other volumes are counted.
    const auto parts = HiddenSpace::hiddenParts(*model);
    EXPECT_EQ(bytesOf(parts), (std::vector<uint64_t>{50'000, 0, 0, 49'935}));
    EXPECT_FALSE(parts[1].count); // not listed yet
}

// Linux has no purgeable space: the two available figures are equal and the panel lists no purgeable part,
// not a part of 0 bytes.
TEST(HiddenSpaceTest, NoPurgeablePartWhereTheAvailableFiguresAreEqual) {
    hvtest::ReportFixture f;
    auto model = f.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 800'000);
    const auto parts = HiddenSpace::hiddenParts(*model);
    std::vector<QString> ids;
    for (const HiddenSpace::Part& p : parts)
        ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<QString>{"snapshots", "volumes", "hidden"}));
    EXPECT_EQ(bytesOf(parts), (std::vector<uint64_t>{0, 0, 99'935}));
    EXPECT_EQ(HiddenSpace::find(parts, "purgeable"), nullptr);
    ASSERT_NE(HiddenSpace::find(parts, "hidden"), nullptr);
    // The shade goes with the id, not the position: "hidden" keeps 0.45 even as the third of three
    // parts.
    EXPECT_EQ(HiddenSpace::find(parts, "hidden")->shade, 0.45);
}

TEST(HiddenSpaceTest, PartColoursScaleTheBasePurple) {
    // g = 0.75 × shade + 0.55: the purgeable part the brightest, the rest the darkest.
    EXPECT_GT(HiddenSpace::partColor(1.0).red, HiddenSpace::partColor(0.8).red);
    EXPECT_GT(HiddenSpace::partColor(0.62).blue, HiddenSpace::partColor(0.45).blue);
    const SrgbColor header = HiddenSpace::headerColor(); // both scale by 1.15
    // Only green and blue are matched against the header colour.
    EXPECT_NEAR(HiddenSpace::partColor(0.8).green, header.green, 1e-12);
    EXPECT_NEAR(HiddenSpace::partColor(0.8).blue, header.blue, 1e-12);
}

TEST(HiddenSpaceTest, DonutArcs) {
    struct Case {
        const char* name;
        Figures figures;
        double grow;
        std::vector<std::pair<double, double>> arcs; // start, sweep
    };
    // Arcs begin 4 degrees short of pi.
    const double a0 = pi - 4 * pi / 180;
    const Case cases[] = {
        {"only other volumes: one full circle", {500, 0, 500, true, 0}, 1, {{a0, 2 * pi}}},
        {"all zero: nothing", {0, 0, 0, true, 0}, 1, {}},
        {"quarter and three quarters", {400, 100, 0, true, 3}, 1, {{a0, pi / 2}, {a0 + pi / 2, 1.5 * pi}}},
        {"half grown: each arc half, joined",
         {400, 100, 0, true, 3},
         0.5,
         {{a0, pi / 4}, {a0 + pi / 4, 0.75 * pi}}},
        {"not grown yet", {400, 100, 0, true, 3}, 0, {{a0, 0}, {a0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HiddenSpace::Donut d = HiddenSpace::donut(HiddenSpace::parts(c.figures), c.grow, 400, 300);
        ASSERT_EQ(d.arcs.size(), c.arcs.size());
        for (size_t i = 0; i < d.arcs.size(); ++i) {
            EXPECT_NEAR(d.arcs[i].start, c.arcs[i].first, 1e-12);
            EXPECT_NEAR(d.arcs[i].sweep, c.arcs[i].second, 1e-12);
        }
    }
    EXPECT_DOUBLE_EQ(HiddenSpace::startAngle, a0);
}

TEST(HiddenSpaceTest, TheRingFollowsTheShorterSideAndTheCentreTextStaysReadable) {
    struct Case {
        double w, h;
        double inner, thickness, font;
    };
    // The cases fit inner = 0.17 × the shorter side (400 → 68, 200 → 34) and thickness = half of
    // inner. The font is 0.32 × inner, but never below 16. A 0 × 0 area gives a zero ring and
    // keeps the 16 floor.
    const Case cases[] = {
        {1000, 400, 68, 34, 21.76},
        {400, 1000, 68, 34, 21.76},
        {200, 200, 34, 17, 16}, // 0.32 × 34 = 10.9: held at 16
        {0, 0, 0, 0, 16},
    };
    for (const Case& c : cases) {
        // No parts are passed, because the ring measures depend only on width and height.
        const HiddenSpace::Donut d = HiddenSpace::donut({}, 1, c.w, c.h);
        EXPECT_DOUBLE_EQ(d.innerRadius, c.inner);
        EXPECT_DOUBLE_EQ(d.thickness, c.thickness);
        EXPECT_NEAR(d.centerFontSize, c.font, 1e-9);
        EXPECT_DOUBLE_EQ(d.centerTextWidth, 1.6 * c.inner);
    }
}

// Advice is shown only when the first argument is false and the count is above 0. A true first
// argument suppresses it at any count.
TEST(HiddenSpaceTest, DeepScanAdviceOnlyWhenFoldersWereLeftUnread) {
    EXPECT_TRUE(HiddenSpace::needsAccess(false, 3));
    EXPECT_FALSE(HiddenSpace::needsAccess(false, 0)); // e.g. after a deep scan
    EXPECT_FALSE(HiddenSpace::needsAccess(true, 3));
}

} // namespace
