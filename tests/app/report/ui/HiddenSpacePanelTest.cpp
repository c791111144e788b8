/*
 * Tests the hidden-space donut, legend and rows against report models that a fixture builds for a
 * volume whose used space is larger than its scanned tree. The donut tests read its computed
 * geometry and also render it, probing pixel colours at points on the middle of the ring. The
 * legend tests drive its advice and Deep Scan button through a full-access callback and the
 * source's restricted-folder count. The row tests check each part's bytes and that the rows follow
 * later accounting changes. Animations jump to their end unless a test sets the speed factor to 1
 * and ticks the frame clock itself.
 */
#include "PixelProbe.h"
#include "fakes/EventWait.h"
#include "kit/KitFixture.h"
#include "report/ReportFixture.h"

#include "base/ByteSize.h"
#include "kit/PillButton.h"
#include "model/Source.h"
#include "report/HiddenSpace.h"
#include "report/ui/HiddenSpaceDonut.h"
#include "report/ui/HiddenSpaceLegend.h"
#include "report/ui/HiddenSpaceRows.h"

#include <QFontInfo>
#include <QTest>
#include <cmath>

using hv::HiddenSpaceDonut;
using hv::HiddenSpaceLegend;
using hv::HiddenSpaceRows;

namespace {

class HiddenSpacePanelTest : public KitTest {
protected:
    // A whole volume: 200'000 used, 100'065 in the tree, so 99'935 hidden.
    std::shared_ptr<hv::ReportModel> volume() {
        return fixture.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 800'000);
    }

    // Gives the source an accounting that lists a single other volume, named Other, with `bytes`
    // in use, so the donut and rows have a volumes share.
    static void giveOtherVolumes(hv::ReportModel& model, uint64_t bytes) {
        hv::APFSVolume other;
        other.name = "Other";
        other.bytesInUse = bytes;
        hv::ContainerAccounting accounting;
        accounting.otherVolumes.push_back(other);
        model.source()->setAccounting(accounting);
    }

    // A point on the middle of the ring at a screen angle (y down).
    static QPointF ringPoint(const HiddenSpaceDonut& donut, double angle) {
        const hv::HiddenSpace::Donut d = donut.geometry();
        // This is the radius halfway through the ring's thickness. With y pointing down, a
        // positive angle turns clockwise on screen.
        const double r = d.innerRadius + d.thickness / 2;
        return {donut.width() / 2.0 + r * std::cos(angle), donut.height() / 2.0 + r * std::sin(angle)};
    }

    hvtest::ReportFixture fixture;
};

TEST_F(HiddenSpacePanelTest, SnapshotsShowEllipsisUntilListedThenTheirCount) {
    auto model = volume();
    HiddenSpaceLegend legend(model, [] { return true; });
    const auto snapshotsText = [&] {
        return HiddenSpaceRows::countText(*hv::HiddenSpace::find(legend.rows().parts(), "snapshots"));
    };
    EXPECT_EQ(snapshotsText(), "…");
    model->loadSnapshotsIfNeeded(); // the fake lists none, like the platform's stand-in
    // The snapshot list arrives through the event loop, so the test pumps events until it has a
    // value rather than reading it at once.
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return model->snapshots().has_value(); }));
    EXPECT_EQ(snapshotsText(), "0");
}

TEST_F(HiddenSpacePanelTest, HiddenSpaceOfOtherVolumesOnlyIsOneFullArc) {
    auto model = volume();
    giveOtherVolumes(*model, 10'000'000);
    HiddenSpaceDonut donut(model);
    donut.resize(400, 300);
    donut.show(); // grows to 1 at once (animations jump in tests)
    EXPECT_EQ(donut.grow(), 1);
    const hv::HiddenSpace::Donut d = donut.geometry();
    ASSERT_EQ(d.arcs.size(), 1u);
    // Compared exactly because the probe colour below is built from the same 0.62 shade.
    EXPECT_EQ(d.arcs[0].shade, 0.62);
    const QColor colour = hv::HiddenSpace::partColor(0.62).toQColor();
    const QImage image = render(donut, 1, true);
    // The angles run from 0 to 5 radians, most of a full turn, so a single arc must colour the
    // whole ring.
    for (double angle : {0.0, 1.0, 2.0, 3.5, 5.0})
        EXPECT_EQ(hvtest::probe(image, ringPoint(donut, angle), colour, "donut-volumes"), "") << angle;
}

TEST_F(HiddenSpacePanelTest, TheRingGrowsAnewEachTimeItIsShown) {
    auto model = volume();
    HiddenSpaceDonut donut(model);
    donut.resize(300, 300);
    Motion::setSpeedFactor(1);
    donut.show();
    EXPECT_EQ(donut.grow(), 0);
    // Half of roughly 0.7 s. The next step makes 0.35 + 0.4 = 0.75 s, which is past the end, so
    // grow settles at exactly 1.
    m_now += 0.35;
    FrameTicker::shared().tick();
    EXPECT_GT(donut.grow(), 0.5); // ease-out: well past half at half time
    EXPECT_LT(donut.grow(), 1);
    m_now += 0.4;
    FrameTicker::shared().tick();
    EXPECT_EQ(donut.grow(), 1);
    // Hiding and showing again resets grow to 0 instead of keeping the finished ring.
    donut.hide();
    donut.show();
    EXPECT_EQ(donut.grow(), 0);
}

TEST_F(HiddenSpacePanelTest, NoHiddenSpaceDrawsNoRingAndZeroInTheMiddle) {
    // Used space equals the tree: nothing hidden.
    auto model = fixture.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 1'000'000 - 100'065);
    ASSERT_EQ(model->hiddenBytes(), 0u);
    HiddenSpaceDonut donut(model);
    donut.resize(300, 300);
    donut.show();
    EXPECT_TRUE(donut.geometry().arcs.empty());
    EXPECT_EQ(donut.centerText(), QString::fromStdString(hv::ByteSize::string(0)));
    const QImage image = render(donut, 1, true);
    // The background colour mid-ring shows that no arc was painted there.
    EXPECT_EQ(hvtest::probe(image, ringPoint(donut, 1), Theme::background.color(true), "donut-empty"), "");
}

TEST_F(HiddenSpacePanelTest, TheCentreTextOfASmallDonutStaysAtLeast16) {
    auto model = volume();
    HiddenSpaceDonut donut(model);
    donut.resize(120, 900);
    EXPECT_GE(donut.geometry().centerFontSize, 16);
    // Too wide for 1.6 × r, it shrinks, but never below 0.6 of its size.
    EXPECT_GE(donut.centerFont().pixelSize(), int(std::floor(0.6 * 16)));
    donut.resize(900, 900);
    // 0.32 × 0.17 × 900 = 48.96, which rounds to 49 px.
    EXPECT_EQ(donut.centerFont().pixelSize(), int(std::lround(0.32 * 0.17 * 900)));
}

TEST_F(HiddenSpacePanelTest, AdviceFollowsAccessAndUnreadFolders) {
    auto model = volume();
    bool full = false;
    int deepScans = 0;
    HiddenSpaceLegend legend(model, [&] { return full; });
    legend.setOnDeepScan([&] { ++deepScans; });
    legend.resize(360, 500);
    legend.show();

    // Nothing was left unread: the system's own space.
    EXPECT_FALSE(legend.showsAccessAdvice());
    EXPECT_EQ(legend.adviceTexts().size(), 1);
    EXPECT_TRUE(legend.deepScanButton().isHidden() || !legend.deepScanButton().isVisibleTo(&legend));

    // Four unread folders add a second advice line naming Deep Scan (Admin) and show the button.
    model->source()->setRestrictedCount(4);
    EXPECT_TRUE(legend.showsAccessAdvice());
    const QStringList texts = legend.adviceTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[1].contains("Deep Scan (Admin)"));
    ASSERT_TRUE(legend.deepScanButton().isVisibleTo(&legend));
    // The click lands on the centre of the capsule, the button's drawn shape.
    QTest::mouseClick(&legend.deepScanButton(), Qt::LeftButton, {},
                      legend.deepScanButton().capsuleRect().center().toPoint());
    EXPECT_EQ(deepScans, 1);

    // A process that reads everything needs no advice, whatever the last scan left.
    full = true;
    // The access callback is read again on refresh(), so flipping `full` alone is not enough.
    legend.refresh();
    EXPECT_FALSE(legend.showsAccessAdvice());
    EXPECT_FALSE(legend.deepScanButton().isVisibleTo(&legend));
}

TEST_F(HiddenSpacePanelTest, TheRowsListEveryPartWithItsSize) {
    auto model = fixture.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 800'000, 850'000);
    HiddenSpaceLegend legend(model, [] { return true; });
    const auto& parts = legend.rows().parts();
    // parts[0] and parts[3] add up to 50'000 + 49'935 = 99'935 bytes.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].bytes, 50'000u);
    EXPECT_EQ(parts[3].bytes, 49'935u);
    // The rows change with the report: the other volumes take their share of what was still hidden.
    giveOtherVolumes(*model, 20'000);
    EXPECT_EQ(hv::HiddenSpace::find(legend.rows().parts(), "volumes")->bytes, 20'000u);
}

} // namespace
