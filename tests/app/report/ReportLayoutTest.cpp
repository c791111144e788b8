/*
 * Checks the figures, captions, labels and colours a ReportModel derives for folder and volume
 * reports of the standard fixture tree. For a report of a whole volume, the model adds hidden
 * space: the used bytes the tree does not account for. It also scales the chart's sweep to the
 * used share of the disk and reports available and purgeable space. Folder reports, and reports of
 * a folder above the volume, get none of these figures; they sweep a full turn.
 */
#include "ReportFixture.h"
#include "base/ByteSize.h"
#include "look/DisplayP3.h"
#include "look/SegmentColor.h"
#include "look/Theme.h"
#include "model/DisplayText.h"

#include <gtest/gtest.h>

using hv::NodeRef;
using hv::ReportModel;
using hv::SegmentKey;
using hv::SunburstSegment;
using hv::DisplayText::percentText;
using hvtest::at;

namespace {

// Sum of every file in the standard fixture tree; the expected hidden bytes and shares are
// computed from it.
constexpr uint64_t treeBytes = 100065; // the standard fixture's root

// One report and the figures expected of it. sweep is the fraction of a full turn the root spans,
// and the optionals are empty where the report has no volume figures.
struct Figures {
    const char* name;
    std::shared_ptr<ReportModel> model;
    uint64_t hidden;
    double sweep;
    std::optional<QString> caption;
    std::optional<QString> rootSummary;
    std::optional<uint64_t> available;
    std::optional<uint64_t> availableWithPurgeable;
    uint64_t purgeable;
};

TEST(ReportLayoutTest, FiguresOfFolderVolumeAndVolumeSubfolderReports) {
    hvtest::ReportFixture f;
    // Whole volume: 1,000,000 total and 800,000 available leave 200,000 used. So hidden is 200,000
    // - 100,065 = 99,935, and the sweep is 0.2. Purgeable is 850,000 - 800,000 = 50,000, and
    // fullness counts it as free: (1,000,000 - 850,000) / 1,000,000 = 0.15. When purgeable would
    // exceed hidden, it is capped at 99,935 and the disk reads 0 % full.
    const Figures cases[] = {
        {"folder report", f.folderReport(), 0, 1.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         0},
        {"whole volume", f.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 800'000, 850'000),
         200'000 - treeBytes, 0.2, "of 1 MB used", percentText(0.15) + " full", 800'000, 850'000, 50'000},
        {"whole volume, purgeable beyond the hidden space",
         f.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 800'000, 1'000'000), 200'000 - treeBytes, 0.2,
         "of 1 MB used", percentText(0.0) + " full", 800'000, 1'000'000, 200'000 - treeBytes},
        {"volume sub-folder", f.volumeReport("/mnt", "/mnt/vol", 1'000'000, 800'000), 0, 1.0, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt, 0},
        // Network and FUSE mounts: the chart still spans what the tree holds.
        {"available above total", f.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 2'000'000), 0,
         treeBytes / 1e6, "of 1 MB used", percentText(-1.0) + " full", 2'000'000, 2'000'000, 0},
        {"tree holds more than used", f.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 950'000), 0,
         treeBytes / 1e6, "of 1 MB used", percentText(0.05) + " full", 950'000, 950'000, 0},
        {"negative capacities", f.volumeReport("/mnt/vol", "/mnt/vol", -5, -10, -1), 0, 1.0,
         "of 0 bytes used", percentText(0) + " full", 0, 0, 0},
    };
    // When available reaches or passes used, hidden is 0 and the sweep grows to cover the tree,
    // 100,065 / 1,000,000. Negative capacities count as zero and give a full sweep. Every report
    // displays the tree plus its hidden bytes, and none spreads its hues at the root.
    for (const Figures& c : cases) {
        const ReportModel& m = *c.model;
        EXPECT_EQ(m.hiddenBytes(), c.hidden) << c.name;
        EXPECT_NEAR(m.layoutOptions().rootSweepFraction, c.sweep, 1e-9) << c.name;
        EXPECT_NEAR(m.layout().sweep(), 2 * std::numbers::pi * c.sweep, 1e-6) << c.name;
        EXPECT_EQ(m.layoutOptions().hiddenBytes, c.hidden) << c.name;
        EXPECT_EQ(m.centerCaption(), c.caption) << c.name;
        EXPECT_EQ(m.legendSummary(m.tree().root()), c.rootSummary) << c.name;
        EXPECT_EQ(m.availableBytes(), c.available) << c.name;
        EXPECT_EQ(m.availableIncludingPurgeable(), c.availableWithPurgeable) << c.name;
        EXPECT_EQ(m.purgeableInHidden(), c.purgeable) << c.name;
        EXPECT_EQ(m.displayedBytes(), treeBytes + c.hidden) << c.name;
        EXPECT_FALSE(m.hueRange()) << c.name;
    }
}

// A folder's name as the captions insert it: isolated from the sentence.
QString named(const char* name) {
    // U+2068 and U+2069 open and close a Unicode directional isolate around the name.
    return QChar(0x2068) + QString::fromUtf8(name) + QChar(0x2069);
}

// Collecting docs takes its 10,000 bytes out of the tree's size, yet hidden space stays at 99,935:
// bin items still count as seen space.
TEST(ReportLayoutTest, TheBinCountsAsSeenSpace) {
    hvtest::ReportFixture f;
    auto m = f.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 800'000);
    m->collect(at(*m, "docs"));
    EXPECT_EQ(m->collectedBytes(), 10'000u);
    EXPECT_EQ(m->tree().size(m->tree().root()), treeBytes - 10'000);
    EXPECT_EQ(m->hiddenBytes(), 200'000 - treeBytes);
}

TEST(ReportLayoutTest, SharesCaptionsAndHoverLabels) {
    hvtest::ReportFixture f;
    auto volume = f.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 800'000);
    const NodeRef big = at(*volume, "big");
    // Against root size plus hidden bytes: 80,000 of 200,000.
    EXPECT_EQ(volume->legendSummary(big), percentText(0.4) + " of " + named("Disk"));
    const SunburstSegment bigSegment = *volume->layout().segment(SegmentKey::node(big));
    // A whole-volume report measures hover shares against used space, 200,000.
    EXPECT_EQ(volume->hoverShareLabel(bigSegment), "80 KB · " + percentText(0.4) + " of used");
    EXPECT_EQ(volume->segmentTitle(bigSegment), "big");

    auto folder = f.folderReport();
    const NodeRef fBig = at(*folder, "big");
    const NodeRef small = at(*folder, "small");
    // A folder report measures against its root: 80,000 / 100,065.
    EXPECT_EQ(folder->legendSummary(fBig), percentText(80000.0 / treeBytes) + " of " + named("proj"));
    folder->navigate(fBig, std::nullopt, true);
    // Zoomed into a folder, the hues spread over the zoomed range instead of none.
    EXPECT_EQ(folder->hueRange(), hv::SunburstLayout::zoomedHueRange);
    EXPECT_EQ(folder->centerCaption(), percentText(80000.0 / treeBytes) + " of " + named("proj"));
    const NodeRef deep = at(*folder, "big/deep");
    const SunburstSegment deepSegment = *folder->layout().segment(SegmentKey::node(deep));
    EXPECT_EQ(folder->hoverShareLabel(deepSegment),
              "50 KB · " + percentText(50000.0 / 80000) + " of " + named("big"));
    // The focus's band is spread over 0...0.9.
    const ReportModel::Range band = folder->nodeHueRange(deep);
    EXPECT_NEAR(band.lower, 0, 1e-9);
    // deep holds 50,000 of big's 80,000, so its band ends at 0.9 × 0.625 = 0.5625.
    EXPECT_NEAR(band.upper, 0.9 * 50000 / 80000, 1e-9);

    // Segments built by hand: the title depends on the key's kind, so they need not come from a
    // layout.
    SunburstSegment smallItems;
    smallItems.key = SegmentKey::smaller(small);
    smallItems.size = 60;
    EXPECT_EQ(folder->segmentTitle(smallItems), "small items…");
    SunburstSegment hidden;
    hidden.key = SegmentKey::hidden();
    EXPECT_EQ(folder->segmentTitle(hidden), "hidden space…");
    // A ring layout of the root gives a node the same title as the chart's own segment does.
    EXPECT_EQ(
        folder->segmentTitle(*folder->ringLayout(folder->tree().root()).segment(SegmentKey::node(fBig))),
        "big");
}

TEST(ReportLayoutTest, APageShowsItsOwnBytesAndRingMergesLikeTheChart) {
    hvtest::ReportFixture f;
    auto m = f.folderReport();
    const NodeRef small = at(*m, "small");
    // The first node merged into small's small-items segment marks where its page starts.
    const NodeRef first = m->layout().segment(SegmentKey::smaller(small))->firstMerged.value();
    m->navigate(small, first, true);
    EXPECT_EQ(m->centerCaption(), "in small items");
    // On a page, the displayed bytes are those of the page's items (60), not the folder's total.
    EXPECT_EQ(m->displayedBytes(), m->layout().totalBytes());
    EXPECT_EQ(m->displayedBytes(), 60u);
    EXPECT_EQ(m->hueRange(), hv::SunburstLayout::zoomedHueRange);
    // The ring layout of small merges its items the same way as the chart, so their top-level keys
    // match one by one.
    const auto ring = m->ringLayout(small).topLevel();
    const auto chart = m->layout().topLevel();
    ASSERT_EQ(ring.size(), chart.size());
    for (size_t i = 0; i < ring.size(); ++i)
        EXPECT_EQ(ring[i].key, chart[i].key);

    // A page at the root also spreads the hues.
    auto atRoot = f.folderReport();
    atRoot->navigate(atRoot->tree().root(), at(*atRoot, "docs"), true);
    EXPECT_EQ(atRoot->hueRange(), hv::SunburstLayout::zoomedHueRange);
}

TEST(ReportLayoutTest, HoverShareOfAnEmptyChartDividesByOne) {
    hvtest::ReportFixture f;
    auto m = f.folderReport("/data/empty", hv::test::Spec::dir("", {hv::test::Spec::dir("e", {})}));
    SunburstSegment segment;
    segment.key = SegmentKey::node(at(*m, "e"));
    EXPECT_EQ(m->displayedBytes(), 0u);
    // With 0 displayed bytes the share divides by one, giving 0 % instead of a division by zero.
    EXPECT_EQ(m->hoverShareLabel(segment), "0 bytes · " + percentText(0) + " of " + named("empty"));
}

TEST(ReportLayoutTest, ItemColours) {
    hvtest::ReportFixture f;
    auto m = f.folderReport();
    // The root takes the primary text colour and a file a fixed grey for each appearance. A folder
    // takes its segment colour at level 1, at the middle of its hue band.
    EXPECT_EQ(m->itemColor(m->tree().root()), Theme::primaryText);
    const DynamicColor file = m->itemColor(at(*m, "file.bin"));
    EXPECT_EQ(file.dark, displayP3(110 / 255.0, 119 / 255.0, 116 / 255.0));
    EXPECT_EQ(file.light, displayP3(128 / 255.0, 137 / 255.0, 133 / 255.0));
    const NodeRef docs = at(*m, "docs");
    const ReportModel::Range band = m->nodeHueRange(docs);
    EXPECT_EQ(m->itemColor(docs), SegmentColor::segmentColor(1, (band.lower + band.upper) / 2));
}

} // namespace
