/*
 * Checks the ring layout of a sunburst chart over small hand-built trees: angles, hues, sizes,
 * merged tails of small children, hidden space, depth limits, zoom and paging. Each test builds a
 * tree from Spec values with buildTree and makes a SunburstLayout for a focus node and a set of
 * Options. Most tests compare its rings with Expected rows through expectRings, which also checks
 * that each segment can be looked up again by its key. Expected angles are fractions of the full
 * circle, multiplied by tau before comparing, and nodes are named by their path below the root so
 * that keyOf can rebuild the SegmentKey. Later tests probe hitTest, angleRange, relativeDepth and
 * hueRange, and a random tree checks that rings stay ordered and nested.
 */
#include "layout/SunburstLayout.h"
#include "TestSupport.h"
#include "tree/TreeWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace hv;
using hv::test::at;
using hv::test::buildTree;
using hv::test::Spec;

namespace {

// The full circle in radians; Expected angles are fractions that are multiplied by this before
// comparing.
constexpr double tau = 2 * std::numbers::pi;
// Absolute tolerance for angles and hues; fractions such as 5/6 are not exact in binary, so exact
// equality would fail.
constexpr double tolerance = 1e-12;
using Kind = SunburstSegment::Kind;
using Variant = SegmentKey::Variant;

// root 1000: a (a1 300, a2 (a2x 200, a2y 100)), b 300, c 60, d 30, e 10
std::unique_ptr<FileTree> sampleTree() {
    // Sizes give round shares of the 1000-byte root: with minAngle 0.2 rad, c at 0.06 of tau
    // (about 0.377 rad) keeps its own segment, while d (about 0.188) and e (about 0.063) fall
    // below and merge.
    return buildTree(
        "/r",
        Spec::dir("r", {
                           Spec::dir("a", {Spec::file("a1", 300), Spec::dir("a2", {Spec::file("a2x", 200),
                                                                                   Spec::file("a2y", 100)})}),
                           Spec::file("b", 300),
                           Spec::file("c", 60),
                           Spec::file("d", 30),
                           Spec::file("e", 10),
                       }));
}

// An expected segment; angles as fractions of the full circle, nodes by path below the root.
struct Expected {
    // Which kind of SegmentKey the row stands for; keyOf turns it and the path into the key.
    Variant variant;
    const char* path;
    Kind kind;
    double start;
    double end;
    // In every row here the hue is the midpoint of the node's band on the colour line; for
    // example, a spans 0 to 0.6 of the root and gets 0.3.
    double hue;
    uint64_t size;
    // Only merged rows set these two fields: how many children the tail holds and which one is
    // first. Every other row leaves them at zero and null, and expectRings checks that too.
    int mergedCount = 0;
    const char* firstMerged = nullptr;
};

// A row for a single node's segment, with the merge fields left empty.
Expected node(const char* path, Kind kind, double start, double end, double hue, uint64_t size) {
    return {Variant::node, path, kind, start, end, hue, size};
}
// A row for the merged tail of a parent's small children; its key is built from the parent's path,
// so the root's tail uses the empty path.
Expected merged(const char* parent, double start, double end, double hue, uint64_t size, int count,
                const char* first) {
    return {Variant::smaller, parent, Kind::smallerObjects, start, end, hue, size, count, first};
}
// A row for hidden space, which has no node; its hue is 0.8 in every case here.
Expected hidden(double start, double end, uint64_t size) {
    return {Variant::hidden, "", Kind::hiddenSpace, start, end, 0.8, size};
}

// Rebuilds the key that a row stands for: the node key or the smaller-objects key of the node at
// path, or the single hidden key, which ignores path.
SegmentKey keyOf(const FileTree& tree, Variant variant, const char* path) {
    switch (variant) {
    case Variant::node:
        return SegmentKey::node(at(tree, path));
    case Variant::smaller:
        return SegmentKey::smaller(at(tree, path));
    case Variant::hidden:
        break;
    }
    return SegmentKey::hidden();
}

// Compares the layout ring by ring and segment by segment, in order. Counts are asserted first, so
// a mismatch stops before indexing past the end, and each segment's depth must be its ring index
// plus one.
void expectRings(const FileTree& tree, const SunburstLayout& layout,
                 const std::vector<std::vector<Expected>>& rings) {
    ASSERT_EQ(layout.rings().size(), rings.size());
    for (size_t r = 0; r < rings.size(); ++r) {
        SCOPED_TRACE(testing::Message() << "ring " << r + 1);
        ASSERT_EQ(layout.rings()[r].size(), rings[r].size());
        for (size_t i = 0; i < rings[r].size(); ++i) {
            const Expected& e = rings[r][i];
            const SunburstSegment& s = layout.rings()[r][i];
            SCOPED_TRACE(testing::Message() << "segment " << i << " (" << e.path << ")");
            EXPECT_EQ(s.key, keyOf(tree, e.variant, e.path));
            EXPECT_EQ(s.kind, e.kind);
            EXPECT_EQ(s.depth, int(r + 1));
            EXPECT_NEAR(s.start, e.start * tau, tolerance);
            EXPECT_NEAR(s.end, e.end * tau, tolerance);
            EXPECT_NEAR(s.hue, e.hue, tolerance);
            EXPECT_EQ(s.size, e.size);
            EXPECT_EQ(s.mergedCount, e.mergedCount);
            // A null firstMerged in the row means the segment must name no merged node.
            if (e.firstMerged)
                EXPECT_EQ(s.firstMerged, at(tree, e.firstMerged));
            else
                EXPECT_EQ(s.firstMerged, std::nullopt);
            // Every listed segment must also come back unchanged when looked up by its own key.
            EXPECT_EQ(layout.segment(s.key), s);
        }
    }
}

// Builds Options with a full circle and no hidden bytes unless given; other fields keep their
// defaults.
SunburstLayout::Options options(int maxDepth, double minAngle, uint64_t hiddenBytes = 0,
                                double fraction = 1) {
    return {.maxDepth = maxDepth,
            .minAngle = minAngle,
            .hiddenBytes = hiddenBytes,
            .rootSweepFraction = fraction};
}

} // namespace

TEST(SunburstLayout, RingsAnglesHuesAndMergedSegments) {
    const auto tree = sampleTree();
    // The plain root with minAngle 0.2: shares of 1000 bytes give the fractions, and d plus e form
    // a 40-byte tail from 0.96 to 1 whose hue, 0.98, is its midpoint.
    const std::vector<std::vector<Expected>> rootRings{
        {node("a", Kind::directory, 0, .6, .3, 600), node("b", Kind::file, .6, .9, .75, 300),
         node("c", Kind::file, .9, .96, .93, 60), merged("", .96, 1, .98, 40, 2, "d")},
        {node("a/a1", Kind::file, 0, .3, .15, 300), node("a/a2", Kind::directory, .3, .6, .45, 300)},
        {node("a/a2/a2x", Kind::file, .3, .5, .4, 200), node("a/a2/a2y", Kind::file, .5, .6, .55, 100)},
    };
    struct Case {
        const char* name;
        const char* focus;
        SunburstLayout::Options options;
        std::optional<const char*> subset;
        double sweep;
        uint64_t totalBytes;
        uint64_t skippedBytes;
        std::vector<std::vector<Expected>> rings;
    };
    // With zoomedHueRange, each expected hue is 0.9 times the segment's midpoint fraction; for
    // example, a1 at 0.25 gives 0.225.
    auto zoomedBand = options(9, 0.2);
    zoomedBand.hueRange = SunburstLayout::zoomedHueRange;
    // With 1000 hidden bytes the total becomes 2000 and every share halves, so c drops to about
    // 0.188 rad and joins the tail. At half a circle the angles halve but the hues do not, because
    // a hue is the midpoint of the node's share of bytes, not of its angle: a still gets 0.3.
    const Case cases[] = {
        {"root: d and e are below 0.2 rad and merge", "", options(9, 0.2), {}, tau, 1000, 0, rootRings},
        {"depth limit", "", options(2, 0.2), {}, tau, 1000, 0, {rootRings[0], rootRings[1]}},
        {"hidden space takes the second half; c joins the tail",
         "",
         options(9, 0.2, 1000),
         {},
         tau,
         2000,
         0,
         {{node("a", Kind::directory, 0, .3, .15, 600), node("b", Kind::file, .3, .45, .375, 300),
           merged("", .45, .5, .475, 100, 3, "c"), hidden(.5, 1, 1000)},
          {node("a/a1", Kind::file, 0, .15, .075, 300), node("a/a2", Kind::directory, .15, .3, .225, 300)},
          {node("a/a2/a2x", Kind::file, .15, .25, .2, 200),
           node("a/a2/a2y", Kind::file, .25, .3, .275, 100)}}},
        {"half a circle at the root",
         "",
         options(9, 0.2, 0, 0.5),
         {},
         tau / 2,
         1000,
         0,
         {{node("a", Kind::directory, 0, .3, .3, 600), node("b", Kind::file, .3, .45, .75, 300),
           merged("", .45, .5, .95, 100, 3, "c")},
          {node("a/a1", Kind::file, 0, .15, .15, 300), node("a/a2", Kind::directory, .15, .3, .45, 300)},
          {node("a/a2/a2x", Kind::file, .15, .25, .4, 200),
           node("a/a2/a2y", Kind::file, .25, .3, .55, 100)}}},
        {"zoomed: full circle, no hidden space, the focus keeps its band on the whole line",
         "a",
         options(9, 0.2, 1000, 0.5),
         {},
         tau,
         600,
         0,
         {{node("a/a1", Kind::file, 0, .5, .075, 300), node("a/a2", Kind::directory, .5, 1, .225, 300)},
          {node("a/a2/a2x", Kind::file, .5, 5. / 6, .2, 200),
           node("a/a2/a2y", Kind::file, 5. / 6, 1, .275, 100)}}},
        {"zoomed with an explicit band",
         "a",
         zoomedBand,
         {},
         tau,
         600,
         0,
         {{node("a/a1", Kind::file, 0, .5, .225, 300), node("a/a2", Kind::directory, .5, 1, .675, 300)},
          {node("a/a2/a2x", Kind::file, .5, 5. / 6, .6, 200),
           node("a/a2/a2y", Kind::file, 5. / 6, 1, .825, 100)}}},
        {"page from c: full circle, colours continue after the skipped children",
         "",
         options(9, 0.2, 1000),
         "c",
         tau,
         100,
         900,
         {{node("c", Kind::file, 0, .6, .465, 60), node("d", Kind::file, .6, .9, .4875, 30),
           node("e", Kind::file, .9, 1, .4975, 10)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SunburstLayout::Options o = c.options;
        // Paging from c skips a and b (900 bytes) and spreads c, d and e over the full circle with
        // no hidden segment. Hues stay where the whole root, hidden space counted, would put them:
        // c covers 0.45 to 0.48 of 2000 bytes, so its hue is 0.465.
        if (c.subset) o.subsetStart = at(*tree, *c.subset);
        // Zooming on a spreads its 600 bytes over the full circle, whatever the sweep fraction and
        // hidden bytes. Hues still come from a's band at the root, which hidden space halves to 0
        // to 0.3, so a1 gets 0.075.
        const SunburstLayout layout(*tree, at(*tree, c.focus), o);
        EXPECT_EQ(layout.focus(), at(*tree, c.focus));
        EXPECT_EQ(layout.subsetStart(), o.subsetStart);
        EXPECT_NEAR(layout.sweep(), c.sweep, tolerance);
        EXPECT_EQ(layout.totalBytes(), c.totalBytes);
        EXPECT_EQ(layout.skippedBytes(), c.skippedBytes);
        // maxDepth must report the number of rings actually built, not the limit of 9 in the
        // options.
        EXPECT_EQ(layout.maxDepth(), int(c.rings.size()));
        expectRings(*tree, layout, c.rings);
    }
}

// Sizes changed in place (a refresh or graft that did not re-sort) leave blocks out of order; the layout
// still goes largest first, also when the disorder shows only after deeper rings were built.
TEST(SunburstLayout, ChildBlocksOutOfOrderAreLaidOutLargestFirst) {
    struct Case {
        const char* name;
        const char* grown;
        uint64_t size;
        std::vector<std::vector<Expected>> rings;
    };
    // Growing e from 10 to 700 makes the root 1000 - 10 + 700 = 1690. d, at 30/1690 of tau (about
    // 0.11 rad), is below 0.2 but keeps its own segment because it is the only small child.
    constexpr double r = 1690; // root size in the first case
    // Growing a2y from 100 to 250 makes a2 450, a 750 and the root 1150. a2 now comes before a1
    // and a2y before a2x, while d and e still merge.
    constexpr double q = 1150; // in the second
    const Case cases[] = {
        {"the last child of the root becomes the largest",
         "e",
         700,
         {{node("e", Kind::file, 0, 700 / r, 350 / r, 700),
           node("a", Kind::directory, 700 / r, 1300 / r, 1000 / r, 600),
           node("b", Kind::file, 1300 / r, 1600 / r, 1450 / r, 300),
           node("c", Kind::file, 1600 / r, 1660 / r, 1630 / r, 60),
           node("d", Kind::file, 1660 / r, 1, 1675 / r, 30)},
          {node("a/a1", Kind::file, 700 / r, 1000 / r, 850 / r, 300),
           node("a/a2", Kind::directory, 1000 / r, 1300 / r, 1150 / r, 300)},
          {node("a/a2/a2x", Kind::file, 1000 / r, 1200 / r, 1100 / r, 200),
           node("a/a2/a2y", Kind::file, 1200 / r, 1300 / r, 1250 / r, 100)}}},
        {"two nested blocks out of order",
         "a/a2/a2y",
         250,
         {{node("a", Kind::directory, 0, 750 / q, 375 / q, 750),
           node("b", Kind::file, 750 / q, 1050 / q, 900 / q, 300),
           node("c", Kind::file, 1050 / q, 1110 / q, 1080 / q, 60),
           merged("", 1110 / q, 1, 1130 / q, 40, 2, "d")},
          {node("a/a2", Kind::directory, 0, 450 / q, 225 / q, 450),
           node("a/a1", Kind::file, 450 / q, 750 / q, 600 / q, 300)},
          {node("a/a2/a2y", Kind::file, 0, 250 / q, 125 / q, 250),
           node("a/a2/a2x", Kind::file, 250 / q, 450 / q, 350 / q, 200)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh tree, so growth from one case does not carry into the
        // next.
        const auto tree = sampleTree();
        // Changes one node's size in place without re-sorting its siblings; the expected root
        // sizes show the new totals reach the root, so the layout has to order the blocks itself.
        TreeWriter(*tree).updateTotals(at(*tree, c.grown), c.size, 0, false);
        expectRings(*tree, SunburstLayout(*tree, tree->root(), options(9, 0.2)), c.rings);
    }
}

TEST(SunburstLayout, SmallChildrenAtTheThreshold) {
    // One small child keeps its own segment and is not expanded.
    const auto lone =
        buildTree("/r", Spec::dir("r", {Spec::file("x", 990), Spec::dir("y", {Spec::file("z", 10)})}));
    // y takes 10 of 1000 bytes, about 0.063 rad, below 0.2. As the only small child it stays a
    // directory segment running to exactly tau but gets no ring of children, so only one ring is
    // built.
    const SunburstLayout loneLayout(*lone, lone->root(), options(9, 0.2));
    ASSERT_EQ(loneLayout.maxDepth(), 1);
    ASSERT_EQ(loneLayout.topLevel().size(), 2u);
    EXPECT_EQ(loneLayout.topLevel()[1].key, SegmentKey::node(at(*lone, "y")));
    EXPECT_EQ(loneLayout.topLevel()[1].kind, Kind::directory);
    EXPECT_EQ(loneLayout.topLevel()[1].end, tau);

    // A child exactly at minAngle is not small and is expanded; just above it, it is neither.
    const auto tree =
        buildTree("/r", Spec::dir("r", {Spec::file("r1", 750), Spec::dir("p", {Spec::file("q", 250)})}));
    // Measures p's width (a quarter of tau) with minAngle 0 and uses it as the threshold. At
    // exactly that width p is expanded into a second ring; one step above it p is small but alone,
    // so it keeps a segment without children. Either way the top level has two segments.
    const double width = SunburstLayout(*tree, tree->root(), options(1, 0)).topLevel()[1].span();
    struct Case {
        double minAngle;
        int rings;
    };
    for (const Case c : {Case{width, 2}, Case{std::nextafter(width, 10.0), 1}}) {
        const SunburstLayout layout(*tree, tree->root(), options(9, c.minAngle));
        EXPECT_EQ(layout.maxDepth(), c.rings) << "minAngle " << c.minAngle;
        EXPECT_EQ(layout.topLevel().size(), 2u);
    }
}

TEST(SunburstLayout, RemovedAndEmptyChildrenProduceNoSegments) {
    const auto tree = buildTree("/r", Spec::dir("r", {Spec::file("a", 500), Spec::file("b", 300),
                                                      Spec::file("z", 0), Spec::file("c", 200)}));
    // Removing a (500 bytes) leaves b, z and c. z has size zero, so only b and c get segments, and
    // neither a nor z can be looked up.
    tree->remove(at(*tree, "a"));
    const SunburstLayout layout(*tree, tree->root(), options(9, 0.01));
    ASSERT_EQ(layout.topLevel().size(), 2u);
    EXPECT_EQ(layout.topLevel()[0].key, SegmentKey::node(at(*tree, "b")));
    EXPECT_EQ(layout.topLevel()[1].key, SegmentKey::node(at(*tree, "c")));
    EXPECT_EQ(layout.segment(SegmentKey::node(at(*tree, "a"))), std::nullopt);
    EXPECT_EQ(layout.segment(SegmentKey::node(at(*tree, "z"))), std::nullopt);

    // A removed child before the page start is not skipped space.
    auto paged = options(9, 0.01);
    // Paging from c skips only b's 300 bytes, not the removed a, and c alone fills the circle.
    paged.subsetStart = at(*tree, "c");
    const SunburstLayout page(*tree, tree->root(), paged);
    EXPECT_EQ(page.skippedBytes(), 300u);
    EXPECT_EQ(page.totalBytes(), 200u);
    ASSERT_EQ(page.topLevel().size(), 1u);
    EXPECT_NEAR(page.topLevel()[0].end, tau, tolerance);
}

TEST(SunburstLayout, SubsetStartThatIsNotAChildIsIgnored) {
    const auto tree = sampleTree();
    // a/a1 is a grandchild and the empty path is the root itself. Neither is a child of the focus,
    // so the page start is dropped and the rings match a layout made without it.
    for (const char* notAChild : {"a/a1", ""}) {
        auto o = options(9, 0.2);
        o.subsetStart = at(*tree, notAChild);
        const SunburstLayout layout(*tree, tree->root(), o);
        EXPECT_EQ(layout.subsetStart(), std::nullopt) << notAChild;
        EXPECT_EQ(layout.skippedBytes(), 0u);
        EXPECT_EQ(layout.rings(), SunburstLayout(*tree, tree->root(), options(9, 0.2)).rings());
    }
}

TEST(SunburstLayout, SweepAndHiddenSpaceAtTheRoot) {
    // A tree whose only file is empty yields no rings when nothing is hidden.
    const auto empty = buildTree("/r", Spec::dir("r", {Spec::file("a", 0)}));
    EXPECT_TRUE(SunburstLayout(*empty, empty->root(), options(9, 0.01)).rings().empty());

    const auto tree = sampleTree();
    struct Case {
        const char* name;
        const FileTree& tree;
        double fraction;
        double sweep;
        double hiddenStart;
    };
    const Case cases[] = {
        {"empty tree: hidden space is the whole chart", *empty, 1, tau, 0},
        {"fraction above 1 is a full circle", *tree, 2, tau, tau / 2},
        {"negative fraction", *tree, -1, 0, 0},
        {"NaN fraction", *tree, std::numeric_limits<double>::quiet_NaN(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hidden bytes equal the root size, so hidden space takes half of whatever sweep there is;
        // the empty tree gets 100 bytes so that there is something to draw.
        const uint64_t hiddenBytes = c.tree.size(c.tree.root()) > 0 ? c.tree.size(c.tree.root()) : 100;
        // A fraction above 1 gives a full circle. Negative and NaN fractions give a zero sweep,
        // where the hidden segment still exists but spans 0 to 0.
        const SunburstLayout layout(c.tree, c.tree.root(), options(9, 0.01, hiddenBytes, c.fraction));
        EXPECT_EQ(layout.sweep(), c.sweep);
        ASSERT_FALSE(layout.topLevel().empty());
        const SunburstSegment& last = layout.topLevel().back();
        EXPECT_EQ(last.key, SegmentKey::hidden());
        EXPECT_EQ(last.kind, Kind::hiddenSpace);
        EXPECT_NEAR(last.start, c.hiddenStart, tolerance);
        EXPECT_EQ(last.end, c.sweep);
        EXPECT_EQ(last.size, hiddenBytes);
        EXPECT_EQ(layout.segment(SegmentKey::hidden()), last);
        // With nothing swept, no angle in the first ring hits a segment.
        if (c.sweep == 0) {
            EXPECT_EQ(layout.hitTest(1, 0), std::nullopt);
        }
    }
}

TEST(SunburstLayout, HitTestAtRingBoundaries) {
    const auto tree = sampleTree();
    const SunburstLayout layout(*tree, tree->root(), options(9, 0.2));
    // Looks up a node's segment without checking for one, so every path passed here must have a
    // segment in this layout.
    const auto seg = [&](const char* path) { return *layout.segment(SegmentKey::node(at(*tree, path))); };
    const double aEnd = seg("a").end;
    const double cEnd = seg("c").end;
    struct Case {
        int depth;
        double angle;
        std::optional<SegmentKey> hit;
    };
    // Segments are half-open: an angle equal to a segment's end belongs to the next one, while
    // tau, negative angles and depths outside 1 to 3 hit nothing. A file such as b has nothing
    // below it, so depth 2 at a's end is a gap.
    const Case cases[] = {
        {1, 0, SegmentKey::node(at(*tree, "a"))},
        {1, std::nextafter(aEnd, 0.0), SegmentKey::node(at(*tree, "a"))},
        {1, aEnd, SegmentKey::node(at(*tree, "b"))}, // an end belongs to the next segment
        {1, cEnd, SegmentKey::smaller(tree->root())},
        {1, std::nextafter(tau, 0.0), SegmentKey::smaller(tree->root())},
        {1, tau, std::nullopt},
        {1, -1e-9, std::nullopt},
        {2, aEnd, std::nullopt}, // beyond a, under the file b: a gap
        {2, seg("a/a1").end, SegmentKey::node(at(*tree, "a/a2"))},
        {3, seg("a/a2/a2x").end, SegmentKey::node(at(*tree, "a/a2/a2y"))},
        {3, seg("a/a1").start, std::nullopt},
        {0, 1, std::nullopt},
        {4, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = layout.hitTest(c.depth, c.angle);
        EXPECT_EQ(found ? std::optional(found->key) : std::nullopt, c.hit)
            << "depth " << c.depth << " angle " << c.angle;
    }
}

TEST(SunburstLayout, AngleRangesAndRelativeDepth) {
    const auto tree = sampleTree();
    using Range = SunburstLayout::Range;
    auto paged = options(9, 0.2);
    paged.subsetStart = at(*tree, "c");
    struct Case {
        const char* name;
        const char* focus;
        SunburstLayout::Options options;
        const char* node;
        std::optional<Range> fractions;
        std::optional<int> depth;
    };
    // Ranges are fractions of the circle. A node gets a range and a depth even beyond maxDepth or
    // inside a merged tail, where e has its own 0.99 to 1. A node before the page start has a
    // depth but no range, and a node outside the focus has neither.
    const Case cases[] = {
        {"focus itself", "", options(9, 0.2), "", Range{0, 1}, 0},
        {"focus with hidden space", "", options(9, 0.2, 1000), "", Range{0, .5}, 0},
        {"child", "", options(9, 0.2), "a", Range{0, .6}, 1},
        {"grandchild beyond the depth limit", "", options(1, 0.2), "a/a2/a2y", Range{.5, .6}, 3},
        {"inside the merged tail: its own range", "", options(9, 0.2), "e", Range{.99, 1}, 1},
        {"zoomed", "a", options(9, 0.2), "a/a2/a2x", Range{.5, 5. / 6}, 2},
        {"not below the focus", "a", options(9, 0.2), "b", std::nullopt, std::nullopt},
        {"before the page start", "", paged, "a/a1", std::nullopt, 2},
        {"on the page", "", paged, "d", Range{.6, .9}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SunburstLayout layout(*tree, at(*tree, c.focus), c.options);
        const auto range = layout.angleRange(at(*tree, c.node), *tree);
        ASSERT_EQ(range.has_value(), c.fractions.has_value());
        if (range) {
            EXPECT_NEAR(range->lower, c.fractions->lower * tau, tolerance);
            EXPECT_NEAR(range->upper, c.fractions->upper * tau, tolerance);
        }
        EXPECT_EQ(layout.relativeDepth(at(*tree, c.node), *tree), c.depth);
    }

    // hueRange is a node's band on the colour line at the root: a2y's 100 bytes, after a1 and a2x,
    // sit at 0.5 to 0.6 of 1000, and 1000 hidden bytes halve that to 0.25 to 0.3.
    EXPECT_EQ(SunburstLayout::hueRange(*tree, at(*tree, "a/a2/a2y"), 0), (Range{.5, .6}));
    EXPECT_EQ(SunburstLayout::hueRange(*tree, at(*tree, "a/a2/a2y"), 1000), (Range{.25, .3}));
}

// Invariants the chart relies on, over a random tree with removed and empty items.
TEST(SunburstLayout, RandomTreesKeepRingsOrderedNestedAndFindable) {
    // A fixed seed builds the same tree on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    // Past depth 5 every node is a file; above that, one node in three is. A quarter of the files
    // are empty, and a directory gets up to 11 children.
    std::function<Spec(int, int)> make = [&](int depth, int index) {
        const std::string name = "n" + std::to_string(index);
        if (depth > 5 || random() % 3 == 0)
            return Spec::file(name, random() % 4 == 0 ? 0 : random() % 100000);
        std::vector<Spec> children;
        const int count = int(random() % 12);
        for (int i = 0; i < count; ++i)
            children.push_back(make(depth + 1, i));
        return Spec::dir(name, std::move(children));
    };
    std::vector<Spec> top;
    for (int i = 0; i < 30; ++i)
        top.push_back(make(1, i));
    const auto tree = buildTree("/r", Spec::dir("r", std::move(top)));
    // Lists every node breadth-first, then removes every 17th one from the fourth on, so removed
    // items appear at many depths.
    std::vector<NodeRef> all{tree->root()};
    for (size_t i = 0; i < all.size(); ++i)
        for (NodeRef c : tree->children(all[i]))
            all.push_back(c);
    for (size_t i = 3; i < all.size(); i += 17)
        tree->remove(all[i]);

    // Runs once with no hidden space and once with a third of the root's size hidden.
    for (const uint64_t hiddenBytes : {uint64_t(0), tree->size(tree->root()) / 3}) {
        const SunburstLayout layout(*tree, tree->root(), options(6, 0.02, hiddenBytes));
        ASSERT_GT(layout.maxDepth(), 2);
        uint64_t ringOneBytes = 0;
        for (const SunburstSegment& s : layout.topLevel())
            ringOneBytes += s.size;
        // The first ring, with its tail and hidden segment, must account for every byte the layout
        // counts.
        EXPECT_EQ(ringOneBytes, layout.totalBytes());
        const SunburstSegment& last = layout.topLevel().back();
        // The end of the visible part: where hidden space starts, or the whole sweep if there is
        // none. A tail in the first ring must end here.
        const double visibleEnd = last.kind == Kind::hiddenSpace ? last.start : layout.sweep();
        EXPECT_EQ(hiddenBytes != 0, last.kind == Kind::hiddenSpace);
        for (const auto& ring : layout.rings()) {
            for (size_t i = 0; i < ring.size(); ++i) {
                const SunburstSegment& s = ring[i];
                EXPECT_LE(s.start, s.end);
                if (i > 0) {
                    // Neighbours in a ring may touch but must not overlap, apart from a rounding
                    // allowance.
                    EXPECT_LE(ring[i - 1].end, s.start + 1e-12);
                }
                EXPECT_EQ(layout.segment(s.key), s);
                if (s.span() > 1e-9) {
                    EXPECT_EQ(layout.hitTest(s.depth, (s.start + s.end) / 2), s);
                }
                if (s.kind == Kind::hiddenSpace) continue;
                // A node segment's owner is its parent in the tree; a merged tail's key names the
                // parent itself. Neither the node nor, for a tail, that parent may be a removed
                // item.
                const NodeRef owner = s.node() ? *tree->parent(*s.node()) : s.key.ref;
                EXPECT_FALSE(tree->flags(s.node().value_or(owner)).contains(NodeFlags::removed));
                if (s.node()) {
                    const auto range = layout.angleRange(*s.node(), *tree);
                    ASSERT_TRUE(range);
                    EXPECT_NEAR(range->lower, s.start, 1e-9);
                    EXPECT_NEAR(range->upper, s.end, 1e-9);
                }
                // Children lie inside their parent; a merged tail ends exactly where its parent does.
                double parentEnd = visibleEnd;
                if (s.depth > 1) {
                    const auto parent = layout.segment(SegmentKey::node(owner));
                    ASSERT_TRUE(parent);
                    EXPECT_EQ(parent->depth, s.depth - 1);
                    EXPECT_GE(s.start, parent->start - 1e-12);
                    EXPECT_LE(s.end, parent->end + 1e-12);
                    parentEnd = parent->end;
                }
                if (s.kind == Kind::smallerObjects) {
                    EXPECT_EQ(s.end, parentEnd);
                }
            }
        }
    }
}
