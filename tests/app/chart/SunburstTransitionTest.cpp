/*
 * Drives SunburstTransition and HoverFader on the fixture's fake clock, moving time only through
 * the manual scheduler. The checks cover the zoom map between two layouts, and the choice between
 * a zoom, a blossom or no animation when a layout changes. They also cover how zooms chain and
 * when input is blocked. Pulse and fade levels are checked at exact times, along with when the
 * fader reports that it has stopped.
 */
#include "ChartFixture.h"

#include "chart/ChartTime.h"
#include "chart/ZoomMap.h"
#include "tree/DirectoryListing.h"
#include "tree/FileTree.h"

#include <numbers>

namespace {

using Type = SunburstTransition::Kind::Type;
constexpr double pi = std::numbers::pi;

// These members are built after the base class's clock and scheduler, which they take by
// reference.
class TransitionTest : public ChartTest {
protected:
    using Layout = SunburstTransition::Layout;
    // from() and current() are compared as shared pointers, so the tests check which layout object
    // is held, not just an equal one.
    Layout share(hv::SunburstLayout layout) {
        return std::make_shared<const hv::SunburstLayout>(std::move(layout));
    }
    SunburstTransition m_transition{m_clock, m_scheduler};
    HoverFader m_fader{m_clock, m_scheduler};
};

} // namespace

TEST_F(TransitionTest, ZoomMaps) {
    const hv::SunburstLayout root = rootLayout();
    const hv::SunburstLayout a = layoutOf(at("A"));
    const hv::SunburstLayout b = layoutOf(at("B"));
    const hv::SunburstLayout a1 = layoutOf(at("A/A1"));
    // A takes 0 ... 0.6 of the root's circle.
    const auto in = zoomMap(root, a, *m_tree);
    ASSERT_TRUE(in);
    EXPECT_NEAR(in->scale, 1 / 0.6, 1e-9);
    EXPECT_NEAR(in->offset, 0, 1e-9);
    EXPECT_EQ(in->depthShift, -1);
    // Two levels down: A1 takes 0 ... 0.4 of the root's circle.
    const auto deep = zoomMap(root, a1, *m_tree);
    ASSERT_TRUE(deep);
    EXPECT_NEAR(deep->scale, 2.5, 1e-9);
    EXPECT_EQ(deep->depthShift, -2);
    // Out from B, which sits at 0.6 ... 0.9 of the root's circle.
    const auto out = zoomMap(b, root, *m_tree);
    ASSERT_TRUE(out);
    EXPECT_NEAR(out->scale, 0.3, 1e-9);
    EXPECT_NEAR(out->offset, 0.6 * 2 * pi, 1e-9);
    EXPECT_EQ(out->depthShift, 1);
    // Siblings and the same focus keep the picture where it is.
    EXPECT_EQ(zoomMap(a, b, *m_tree), ZoomMap{});
    EXPECT_EQ(zoomMap(root, root, *m_tree), ZoomMap{});
    EXPECT_TRUE(zoomMap(a, b, *m_tree)->isIdentity());
}

TEST_F(TransitionTest, ZoomOutOfAnEmptiedFolderBlossomsInstead) {
    // B's only file went to the Waste bin: B is 0 bytes, so it takes no room in the root's circle.
    const hv::SunburstLayout b = layoutOf(at("B"));
    // B is removed from the tree after its layout was taken.
    m_tree->remove(at("B/b.dat"));
    const hv::SunburstLayout root = rootLayout();
    EXPECT_EQ(zoomMap(b, root, *m_tree), std::nullopt);

    m_transition.handleAppear(m_tree, share(b));
    // Waits past the opening blossom's 1.2 s end, so the layout change is what decides the
    // animation.
    advance(ms(1300));
    m_transition.handleLayoutChange(share(root));
    // Without a zoom map, the change falls back to a 0.6 s blossom.
    EXPECT_EQ(m_transition.kind().type, Type::blossom);
    EXPECT_EQ(m_transition.duration(), 0.6);
}

TEST_F(TransitionTest, AFocusNoLongerInTheTreeIsNotRead) {
    const hv::SunburstLayout a1 = layoutOf(at("A/A1"));
    m_tree->remove(at("A/A1"));
    // The removed focus yields no map rather than being looked up in the tree.
    EXPECT_EQ(zoomMap(a1, layoutOf(at("A")), *m_tree), std::nullopt);
    // A layout of another tree: its refs mean nothing here.
    auto other = hv::test::buildTree("/o", Spec::dir("o", {Spec::dir("x", {Spec::file("y", 5)})}));
    hv::SunburstLayout foreign(*other, hv::test::at(*other, "x"), {.maxDepth = 9});
    // Only the absence of a fatal failure is checked; the result is discarded.
    EXPECT_NO_FATAL_FAILURE((void)zoomMap(foreign, rootLayout(), *m_tree));
}

TEST_F(TransitionTest, OpeningBlossomAndItsEnd) {
    m_transition.handleAppear(m_tree, share(rootLayout()));
    EXPECT_TRUE(m_transition.isAnimating());
    EXPECT_EQ(m_transition.kind().type, Type::blossom);
    EXPECT_TRUE(m_transition.inputBlocked());
    // Progress is 0 before the start and 0.5 at 0.45 s, so the blossom runs 0.9 s. Together with
    // the 1.2 s total, it starts 0.3 s after handleAppear.
    const double start = m_transition.startDate();
    EXPECT_EQ(m_transition.progress(start - 0.1), 0);
    EXPECT_NEAR(m_transition.progress(start + 0.45), 0.5, 1e-9);
    advance(ms(1199));
    EXPECT_TRUE(m_transition.isAnimating());
    advance(ms(1));
    EXPECT_FALSE(m_transition.isAnimating());
    EXPECT_EQ(m_transition.kind().type, Type::none);
    // Once finished, progress reads 1 even for the old start date.
    EXPECT_EQ(m_transition.progress(start), 1);
    EXPECT_FALSE(m_transition.inputBlocked());
}

TEST_F(TransitionTest, NothingToZoomFromBlossoms) {
    // No earlier layout means there is nothing to zoom from, so a 0.6 s blossom runs with an empty
    // from().
    m_transition.handleLayoutChange(share(rootLayout()));
    EXPECT_EQ(m_transition.kind().type, Type::blossom);
    EXPECT_EQ(m_transition.duration(), 0.6);
    EXPECT_EQ(m_transition.from(), nullptr);
}

TEST_F(TransitionTest, SecondZoomStartsFromTheFirstTarget) {
    const Layout root = share(rootLayout());
    const Layout a = share(layoutOf(at("A")));
    const Layout a1 = share(layoutOf(at("A/A1")));
    m_transition.handleAppear(m_tree, root);
    advance(ms(1300));
    m_transition.handleLayoutChange(a);
    EXPECT_EQ(m_transition.kind().type, Type::zoom);
    EXPECT_EQ(m_transition.from(), root);
    // 200 ms into the 0.5 s zoom, the second zoom starts from A, the first target. So its map is A
    // to A1, one ring inward.
    advance(ms(200));
    m_transition.handleLayoutChange(a1);
    EXPECT_EQ(m_transition.from(), a);
    EXPECT_EQ(m_transition.kind().map.depthShift, -1);
    // The first zoom's end (0.5 s after it started) does not end the second one.
    advance(ms(400));
    EXPECT_TRUE(m_transition.isAnimating());
    EXPECT_EQ(m_transition.kind().type, Type::zoom);
    advance(ms(100));
    EXPECT_FALSE(m_transition.isAnimating());
    EXPECT_EQ(m_transition.current(), a1);
}

TEST_F(TransitionTest, SameFocusZoomLetsInputThrough) {
    m_transition.handleAppear(m_tree, share(rootLayout()));
    advance(ms(1300));
    // Same focus, new content.
    m_tree->remove(at("c.txt"));
    // The same focus with new content still animates as a zoom, but clicks are not held back.
    m_transition.handleLayoutChange(share(rootLayout()));
    EXPECT_EQ(m_transition.kind().type, Type::zoom);
    EXPECT_TRUE(m_transition.isAnimating());
    EXPECT_FALSE(m_transition.inputBlocked());
}

namespace {

// A's listing applied again, A1 replaced by a fresh scan of the same contents (what a recursive refresh
// does): A1 and a.dat get new handles, no figure changes.
void rescanA(hv::FileTree& tree) {
    // A1 as a directory and a.dat at 20 bytes, exactly as they already stand in the tree.
    hv::DirectoryEntry a1;
    a1.name = "A1";
    a1.isDirectory = true;
    hv::DirectoryEntry aDat;
    aDat.name = "a.dat";
    aDat.size = 20;
    const auto fresh =
        hv::test::buildTree("/t/A/A1", hv::test::Spec::dir("A1", {hv::test::Spec::file("deep", 40)}));
    // A1 is replaced by the freshly built subtree. The asserts require that some handles were
    // remapped and some dropped.
    const hv::RefreshResult r = tree.applyListing(hv::DirectoryListing{{a1, aDat}, true},
                                                  hv::test::at(tree, "A"), {{"A1", fresh.get()}}, true);
    ASSERT_FALSE(r.remap.empty());
    ASSERT_FALSE(r.dropped.empty());
}

} // namespace

TEST_F(TransitionTest, ALayoutThatOnlyRenamesHandlesShowsTheSamePictureAndMovesNothing) {
    const hv::NodeRef oldA1 = at("A/A1");
    const hv::SunburstLayout rootBefore = rootLayout();
    const hv::SunburstLayout a1Before = layoutOf(oldA1);
    const hv::SunburstLayout a = layoutOf(at("A"));
    const hv::SunburstLayout b = layoutOf(at("B"));
    rescanA(*m_tree);
    // The rescan gave A1 a new handle.
    ASSERT_NE(at("A/A1"), oldA1);
    const hv::SunburstLayout rootAfter = rootLayout();
    const hv::SunburstLayout a1After = layoutOf(at("A/A1"));
    m_tree->remove(at("c.txt"));
    const hv::SunburstLayout rootWithoutC = rootLayout();
    struct Case {
        const char* name;
        const hv::SunburstLayout& from;
        const hv::SunburstLayout& to;
        bool same;
    };
    // Only the figures count, not the handles. Renamed handles give the same picture; a removed
    // file or a different folder does not.
    const Case cases[] = {
        {"the root after its folder A was listed again", rootBefore, rootAfter, true},
        {"a focus that got a new handle", a1Before, a1After, true},
        {"a figure changed", rootAfter, rootWithoutC, false},
        {"another folder", a, b, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(showsSamePicture(c.from, c.to, *m_tree), c.same) << c.name;
    // Two live folders that look alike are two places.
    const auto twins = hv::test::buildTree(
        "/w", Spec::dir("w", {Spec::dir("X", {Spec::file("f", 10)}), Spec::dir("Y", {Spec::file("f", 10)})}));
    const auto twinLayout = [&](const std::string& path) {
        return hv::SunburstLayout(*twins, hv::test::at(*twins, path),
                                  {.maxDepth = 9, .hueRange = hv::SunburstLayout::zoomedHueRange});
    };
    EXPECT_FALSE(showsSamePicture(twinLayout("X"), twinLayout("Y"), *twins));
    EXPECT_TRUE(showsSamePicture(twinLayout("X"), twinLayout("X"), *twins));

    // The chart keeps still: no zoom from the old handles, no blossom, input goes through.
    const Layout before = share(a1Before);
    m_transition.handleAppear(m_tree, before);
    advance(ms(1300));
    // A layout that only renames handles replaces the current one at once, with no zoom, no
    // blossom and no blocked input.
    const Layout after = share(a1After);
    m_transition.handleLayoutChange(after);
    EXPECT_FALSE(m_transition.isAnimating());
    EXPECT_FALSE(m_transition.inputBlocked());
    EXPECT_EQ(m_transition.current(), after);
}

TEST_F(TransitionTest, FinishAfterTheTransitionIsGoneDoesNothing) {
    auto transition = std::make_unique<SunburstTransition>(m_clock, m_scheduler);
    transition->handleAppear(m_tree, share(rootLayout()));
    // The transition is destroyed while its finish is still scheduled. Running the scheduler past
    // that time must not fail.
    transition.reset();
    EXPECT_NO_FATAL_FAILURE(advance(ms(2000)));
}

TEST_F(TransitionTest, PulseAndFade) {
    const hv::SegmentKey a = hv::SegmentKey::node(at("A"));
    const hv::SegmentKey b = hv::SegmentKey::node(at("B"));
    int changes = 0;
    // Counts isAnimatingChanged signals, which must fire only when the fader starts and when it
    // finally stops.
    QObject::connect(&m_fader, &HoverFader::isAnimatingChanged, [&] { ++changes; });
    const double t0 = chartSeconds(m_clock);
    m_fader.moveHighlight(std::nullopt, a);
    EXPECT_TRUE(m_fader.isAnimating());
    struct Level {
        double at, level;
    };
    // The pulse is a triangle with a 0.8 s period: 0 at the start, 1 at 0.4 s, 0 at 0.8 s, 0.5
    // again at 1.0 s. B is not highlighted, so it stays 0.
    for (const Level& l :
         {Level{0, 0}, Level{0.2, 0.5}, Level{0.4, 1}, Level{0.6, 0.5}, Level{0.8, 0}, Level{1.0, 0.5}})
        EXPECT_NEAR(m_fader.highlightLevel(a, t0 + l.at), l.level, 1e-9) << l.at;
    EXPECT_EQ(m_fader.highlightLevel(b, t0 + 0.4), 0);

    // A to B at the top of A's pulse: A fades from 1 to 0 in 0.15 s, B pulses from 0; never quiet between.
    advance(ms(400));
    m_fader.moveHighlight(a, b);
    const double t1 = t0 + 0.4;
    EXPECT_NEAR(m_fader.highlightLevel(a, t1), 1, 1e-9);
    EXPECT_NEAR(m_fader.highlightLevel(a, t1 + 0.075), 0.5, 1e-9);
    EXPECT_NEAR(m_fader.highlightLevel(a, t1 + 0.15), 0, 1e-9);
    EXPECT_NEAR(m_fader.highlightLevel(b, t1 + 0.2), 0.5, 1e-9);
    advance(ms(1000));
    EXPECT_TRUE(m_fader.isAnimating());

    // Leaving B and coming back within 0.17 s cancels the settle and pulses from 0 again.
    m_fader.moveHighlight(b, std::nullopt);
    advance(ms(100));
    m_fader.moveHighlight(std::nullopt, b);
    const double t2 = t1 + 1.1;
    EXPECT_NEAR(m_fader.highlightLevel(b, t2), 0, 1e-9);
    advance(ms(500));
    EXPECT_TRUE(m_fader.isAnimating());
    // The cancelled settle never flipped the animating state, so the only change so far is the
    // start.
    EXPECT_EQ(changes, 1);

    // Leaving for good: quiet 0.17 s later.
    m_fader.moveHighlight(b, std::nullopt);
    // One millisecond before the 0.17 s settle the fader is still animating; at 170 ms it stops
    // and holds no keys.
    advance(ms(169));
    EXPECT_TRUE(m_fader.isAnimating());
    advance(ms(1));
    EXPECT_FALSE(m_fader.isAnimating());
    EXPECT_TRUE(m_fader.animatingKeys().empty());
    EXPECT_EQ(changes, 2);
}
