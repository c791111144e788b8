/*
 * Checks how a ReportModel follows its tree after a folder is listed again. FileTree::applyListing
 * returns a RefreshResult: remap maps old node handles to new ones, and dropped lists handles that
 * are gone. applyRefresh carries the focus, history, hovers, menu target and bin items through
 * both. treeDidChange then takes the changed byte count and decides whether to rebuild the layout.
 * The tests call them in that order and read the notice about lost bin items afterwards. The last
 * tests cover nodeAtPath and the snapshot listing of whole volumes.
 */
#include "ReportFixture.h"
#include "fakes/EventWait.h"
#include "platform/BackgroundPool.h"
#include "tree/DirectoryListing.h"
#include "tree/TreeWriter.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using hv::DirectoryEntry;
using hv::NodeRef;
using hv::RefreshResult;
using hv::ReportModel;
using hv::SegmentKey;
using hvtest::at;

namespace {

// A listing entry for a file of the given size; other fields keep their defaults.
DirectoryEntry file(std::string name, uint64_t size) {
    DirectoryEntry e;
    e.name = std::move(name);
    e.size = size;
    return e;
}

// A listing entry for a folder; the entry itself carries no contents.
DirectoryEntry dir(std::string name) {
    DirectoryEntry e;
    e.name = std::move(name);
    e.isDirectory = true;
    return e;
}

class ReportRefreshTest : public hvtest::StandardReportTest {
protected:
    // Runs one folder's refresh through the tree and the model, as the live updater does.
    RefreshResult refresh(NodeRef folder, std::vector<DirectoryEntry> entries) {
        RefreshResult r = model->tree().applyListing(hv::DirectoryListing{std::move(entries), true}, folder);
        // The model gets the remap and drops of this same listing; the tests call treeDidChange
        // separately, with the changed byte count.
        model->applyRefresh(r.remap, r.dropped);
        return r;
    }
};

TEST_F(ReportRefreshTest, NothingToFollowNotifiesNobody) {
    QSignalSpy focus(model.get(), &ReportModel::focusChanged);
    QSignalSpy back(model.get(), &ReportModel::backStackChanged);
    QSignalSpy bin(model.get(), &ReportModel::collectedChanged);
    // An empty remap and an empty drop list change nothing, so no signal is emitted.
    model->applyRefresh({}, {});
    EXPECT_EQ(focus.count() + back.count() + bin.count(), 0);
}

TEST_F(ReportRefreshTest, SurvivorsFollowTheirNewHandles) {
    model->navigate(docs, std::nullopt, true);
    model->navigate(big, std::nullopt, true);
    model->collect(at(*model, "file.bin"));
    model->setChartHover(SegmentKey::node(docs));
    model->setChartMenuTarget(SegmentKey::smaller(at(*model, "small")));
    // Listing the root again with one more file, new.bin, gives its surviving children new
    // handles.
    const RefreshResult r = refresh(root, {dir("big"), dir("docs"), dir("small"), dir("protected"),
                                           file("file.bin", 1000), file("new.bin", 5)});
    ASSERT_TRUE(r.remap.contains(big));
    // 5 changed bytes are far below the relayout threshold, yet the handles still have to follow.
    model->treeDidChange(5);
    const NodeRef newBig = r.remap.at(big);
    // The focus, both history places, the bin item, the hover and the menu target all name the new
    // handles, and no notice appears because nothing left.
    EXPECT_EQ(model->focus(), newBig);
    EXPECT_EQ(model->backStack(),
              (std::vector<ReportModel::Place>{{root, std::nullopt}, {r.remap.at(docs), std::nullopt}}));
    EXPECT_EQ(model->collected()[0].id, at(*model, "file.bin"));
    EXPECT_EQ(model->chartHover(), SegmentKey::node(at(*model, "docs")));
    EXPECT_EQ(model->chartMenuTarget(), SegmentKey::smaller(at(*model, "small")));
    EXPECT_FALSE(model->notice());
}

TEST_F(ReportRefreshTest, ARemovedFocusMovesUpAndRebuildsEvenWithoutVisibleBytes) {
    model->navigate(docs, std::nullopt, true);
    model->navigate(deep, std::nullopt, true);
    model->setChartHover(SegmentKey::node(at(*model, "big/deep/x.bin")));
    model->setListHover(SegmentKey::hidden());
    const auto version = model->layoutVersion();
    // big listed with only y.bin: deep, the focus, is gone, so the focus moves up to big.
    refresh(big, {file("y.bin", 30000)});
    // 0 changed bytes, yet the removed focus forces a new layout.
    model->treeDidChange(0);
    EXPECT_EQ(model->focus(), big);
    EXPECT_EQ(model->layoutVersion(), version + 1);
    // The chart hover named x.bin, which is gone, so it clears. The legend's hidden-space hover
    // names no node and stays.
    EXPECT_FALSE(model->chartHover());
    EXPECT_EQ(model->listHover(), SegmentKey::hidden());
    EXPECT_EQ(model->backStack(),
              (std::vector<ReportModel::Place>{{root, std::nullopt}, {docs, std::nullopt}}));
}

TEST_F(ReportRefreshTest, TwoVanishedBinItemsGiveOneNoticeAndOneCallback) {
    int calls = 0;
    // Counts calls only; the list of paths passed is not looked at.
    model->setOnCollectionChanged([&](const std::vector<std::string>&) { ++calls; });
    model->collect(at(*model, "docs/a.txt"));
    model->collect(at(*model, "docs/b.txt"));
    model->collect(at(*model, "file.bin"));
    // Counting restarts after the three collects, so only the refresh's calls remain.
    calls = 0;
    // Listing docs as empty drops a.txt and b.txt, both in the bin.
    refresh(docs, {});
    model->treeDidChange(10'000);
    // The two losses share one notice in the plural, and the callback runs once for the pair;
    // file.bin stays.
    EXPECT_EQ(model->notice(),
              "2 items in the Waste bin were moved or deleted outside Halvenmoor and left it. If moved, put "
              "them in again where they are now.");
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(model->collected().size(), 1u);
    EXPECT_EQ(model->collected()[0].path, "/data/proj/file.bin");
}

TEST_F(ReportRefreshTest, DroppedReferencesStayDroppedWhenTheirSlotNamesANodeAgain) {
    // The refresh reports big and file.bin dropped; a later refresh hands their slots to other nodes. The
    // model must not follow the old handles to whatever now lives there.
    const NodeRef fileBin = at(*model, "file.bin");
    model->navigate(big, std::nullopt, true);
    model->collect(fileBin);
    // big and file.bin are reported dropped.
    model->applyRefresh({}, {big, fileBin});
    // A later remap moves docs and small into the handles the dropped nodes used; the model must
    // not treat big or file.bin as having moved there.
    model->applyRefresh({{docs, fileBin}, {at(*model, "small"), big}}, {});
    model->treeDidChange(0);
    // The focus on big falls back to the root, and the bin loses file.bin with the singular
    // notice.
    EXPECT_EQ(model->focus(), root);
    EXPECT_TRUE(model->collected().empty());
    EXPECT_EQ(model->notice(),
              "1 item in the Waste bin was moved or deleted outside Halvenmoor and left it. If moved, put it "
              "in again where it is now.");
    // No history place may name the reused handle.
    for (const ReportModel::Place& p : model->backStack())
        EXPECT_NE(p.node, big);
}

// A replacing refresh of the root scans big again: every handle below it is renewed. What the bin, the focus
// and the history held there is found again by path; only what is really gone leaves.
TEST_F(ReportRefreshTest, AReplacingRefreshFindsBinItemsFocusAndHistoryAgain) {
    using Spec = hv::test::Spec;
    const QString removedOutside = QStringLiteral(
        "1 item in the Waste bin was moved or deleted outside Halvenmoor and left it. If moved, put it "
        "in again where it is now.");
    struct Case {
        const char* name;
        Spec big; // big as the new scan finds it
        std::optional<QString> notice;
        const char* focus;
        bool itemKept;
    };
    // If y.bin grows, the bin item stays with its new size. If y.bin is gone or is now a folder,
    // it leaves the bin. The focus stays on deep wherever deep survives, and otherwise falls to
    // big.
    const Case cases[] = {
        {"unchanged",
         Spec::dir("", {Spec::dir("deep", {Spec::file("x.bin", 50000)}), Spec::file("y.bin", 30000)}),
         std::nullopt, "big/deep", true},
        {"y.bin grew",
         Spec::dir("", {Spec::dir("deep", {Spec::file("x.bin", 50000)}), Spec::file("y.bin", 31000)}),
         std::nullopt, "big/deep", true},
        {"y.bin and deep gone", Spec::dir("", {Spec::file("z.bin", 7)}), removedOutside, "big", false},
        {"y.bin is a folder now",
         Spec::dir(
             "", {Spec::dir("deep", {Spec::file("x.bin", 50000)}), Spec::dir("y.bin", {Spec::file("f", 4)})}),
         removedOutside, "big/deep", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case restarts from a fresh report and looks up the fixture's nodes again.
        model = fixture.folderReport();
        root = model->tree().root();
        big = at(*model, "big");
        model->navigate(big, std::nullopt, true);
        model->navigate(at(*model, "big/deep"), std::nullopt, true);
        // With focus big/deep and history root, big, y.bin (30,000 bytes) goes in the bin.
        model->collect(at(*model, "big/y.bin"));
        const std::unique_ptr<hv::FileTree> scanned = hv::test::buildTree("/data/proj/big", c.big);
        // A scan finds the objects that are still there under their inodes.
        hv::TreeWriter writer(*scanned);
        // Recursive lambda: walks both trees in step by child name and copies each old node's
        // inode onto its scanned namesake. Scanned nodes with no old namesake are left as built.
        const auto sameInodes = [&](auto& self, NodeRef now, NodeRef before) -> void {
            writer.record(now).inode = model->tree().record(before).inode;
            for (const NodeRef child : scanned->children(now))
                if (const auto old = model->tree().child(before, scanned->nameBytes(child)))
                    self(self, child, *old);
        };
        sameInodes(sameInodes, scanned->root(), big);
        // The root's listing hands in big's new scan and replaces directories, so big's whole old
        // subtree goes at once.
        const RefreshResult r = model->tree().applyListing(
            hv::DirectoryListing{
                {dir("big"), dir("docs"), dir("small"), dir("protected"), file("file.bin", 1000)}, true},
            root, {{"big", scanned.get()}}, /*replaceDirectories=*/true);
        // Only big itself is reported dropped; what lived under it has to be found again by path.
        ASSERT_EQ(r.dropped, std::vector<NodeRef>{big});
        model->applyRefresh(r.remap, r.dropped);
        model->treeDidChange(0);

        const NodeRef newBig = at(*model, "big");
        EXPECT_EQ(model->focus(), at(*model, c.focus));
        // History names the new big's handle.
        EXPECT_EQ(model->backStack(),
                  (std::vector<ReportModel::Place>{{root, std::nullopt}, {newBig, std::nullopt}}));
        EXPECT_EQ(model->notice(), c.notice);
        const hv::FileTree& tree = model->tree();
        if (c.itemKept) {
            ASSERT_EQ(model->collected().size(), 1u);
            const NodeRef y = at(*model, "big/y.bin");
            EXPECT_EQ(model->collected()[0].id, y);
            // The bin item takes the size the new scan found, 31,000 when y.bin grew.
            EXPECT_EQ(model->collected()[0].size, tree.size(y));
            EXPECT_TRUE(tree.flags(y).contains(hv::NodeFlags::removed));
            // big's 50,000 is deep's x.bin alone, because the bin item is marked removed.
            EXPECT_EQ(tree.size(newBig), 50000u) << "the item is out of the totals again";
        } else {
            EXPECT_TRUE(model->collected().empty());
        }
    }
}

TEST_F(ReportRefreshTest, RelayoutThreshold) {
    struct Case {
        uint64_t displayed;
        uint64_t threshold;
    };
    // The threshold is displayed / 2000, but never below 1,000,000. For example, 4,000,000,000 /
    // 2000 = 2,000,000, while 2,000,000,000 / 2000 lands exactly on the floor.
    const Case cases[] = {{0, 1'000'000},
                          {1'999'999'999, 1'000'000},
                          {2'000'000'000, 1'000'000},
                          {4'000'000'000, 2'000'000},
                          {UINT64_MAX, UINT64_MAX / 2000}};
    for (const Case& c : cases)
        EXPECT_EQ(ReportModel::refreshThreshold(c.displayed), c.threshold) << c.displayed;

    const auto version = model->layoutVersion();
    // Here the threshold is the 1,000,000 floor: one byte less keeps the layout, and the threshold
    // itself rebuilds it.
    model->treeDidChange(999'999);
    EXPECT_EQ(model->layoutVersion(), version);
    model->treeDidChange(1'000'000);
    EXPECT_EQ(model->layoutVersion(), version + 1);
}

TEST_F(ReportRefreshTest, ANodeTheViewsShowThatGetsANewHandleRebuildsTheLayoutHoweverSmallTheChange) {
    // One more file of 5 bytes in the refreshed folder gives every other child of it a new handle. The
    // chart's segments, the legend's rows and the path bar's crumbs name nodes by handle: a layout that still
    // names the old ones makes every click, menu and drag on them do nothing.
    struct Case {
        const char* name;
        std::string focus;     ///< "" for the root
        std::string refreshed; ///< "" for the root
        std::vector<DirectoryEntry> listing;
        // Whether the layout must be rebuilt: true when the views show the refreshed folder or any
        // of its children.
        bool rebuilt;
    };
    const std::vector<DirectoryEntry> rootListing{
        dir("big"), dir("docs"), dir("small"), dir("protected"), file("file.bin", 1000), file("new.bin", 5)};
    // Refreshing the root renews big, so a focus on big/deep still rebuilds for its crumb.
    // Refreshing big/deep while docs is in focus touches nothing shown.
    const Case cases[] = {
        {"segments of the focus", "", "", rootListing, true},
        {"a crumb above the focus", "big/deep", "", rootListing, true},
        {"segments below the focus",
         "",
         "big",
         {dir("deep"), file("y.bin", 30000), file("new.bin", 5)},
         true},
        {"nothing shown", "docs", "big/deep", {file("x.bin", 50000), file("new.bin", 5)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<ReportModel> m = fixture.folderReport();
        const auto node = [&](const std::string& path) {
            return path.empty() ? m->tree().root() : at(*m, path);
        };
        m->navigate(node(c.focus), std::nullopt, true);
        const auto version = m->layoutVersion();
        const RefreshResult r =
            m->tree().applyListing(hv::DirectoryListing{c.listing, true}, node(c.refreshed));
        // Each listing adds new.bin, so the other children get new handles and the remap is never
        // empty.
        ASSERT_FALSE(r.remap.empty());
        m->applyRefresh(r.remap, r.dropped);
        // 5 bytes is below the threshold, so only shown handles can force the rebuild.
        m->treeDidChange(5);
        EXPECT_EQ(m->layoutVersion(), version + (c.rebuilt ? 1 : 0));
        EXPECT_EQ(m->focus(), node(c.focus));
        // Every node segment of the resulting layout must name an attached node; hidden-space
        // segments are skipped.
        for (const auto& ring : m->layout().rings())
            for (const hv::SunburstSegment& segment : ring)
                if (segment.key.variant != SegmentKey::Variant::hidden)
                    EXPECT_TRUE(m->tree().isAttached(segment.key.ref)) << m->tree().name(segment.key.ref);
    }
}

TEST_F(ReportRefreshTest, NodeAtPath) {
    struct Case {
        const char* name;
        std::string root;
        std::string path;
        std::optional<std::string> found;
    };
    // Paths match whole components: /data/projx is outside /data/proj, and a doubled slash is
    // tolerated. Under a root of "/" any absolute path is looked up below it.
    const Case cases[] = {
        {"the root path", "/data/proj", "/data/proj", ""},
        {"a prefix without slash", "/data/proj", "/data/projx", std::nullopt},
        {"a file", "/data/proj", "/data/proj/docs/a.txt", "docs/a.txt"},
        {"doubled slash", "/data/proj", "/data/proj//docs", "docs"},
        {"missing", "/data/proj", "/data/proj/docs/zz", std::nullopt},
        {"outside", "/data/proj", "/etc", std::nullopt},
        {"below the whole disk", "/", "/big/deep", "big/deep"},
        {"the whole disk", "/", "/", ""},
    };
    for (const Case& c : cases) {
        auto m = fixture.folderReport(c.root);
        const std::optional<NodeRef> node = m->nodeAtPath(c.path);
        if (c.found)
            EXPECT_EQ(node, at(*m, *c.found)) << c.name;
        else
            EXPECT_FALSE(node) << c.name;
    }
}

TEST_F(ReportRefreshTest, SnapshotsAreListedOnceForWholeVolumesOnly) {
    fixture.snapshots->names = {"snap-1", "snap-2"};
    model->setChartHover(SegmentKey::node(docs));
    // Showing the hidden view clears the chart hover.
    model->setShowsHiddenInfo(true);
    EXPECT_FALSE(model->chartHover());
    // Events and the shared background pool are flushed around the wait, so any listing has had
    // time to run and report back.
    QCoreApplication::processEvents();
    hv::BackgroundPool::shared().waitForDone();
    QCoreApplication::processEvents();
    // A folder report lists no snapshots at all.
    EXPECT_EQ(fixture.snapshots->listings, 0);
    EXPECT_FALSE(model->snapshots());

    auto volume = fixture.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 800'000);
    volume->setShowsHiddenInfo(true);
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return volume->snapshots().has_value(); }));
    EXPECT_EQ(*volume->snapshots(), fixture.snapshots->names);
    // Closing and reopening the view reuses the first listing instead of asking again.
    volume->setShowsHiddenInfo(false);
    volume->setShowsHiddenInfo(true);
    hv::BackgroundPool::shared().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.snapshots->listings, 1);
}

// The panel opened again before the first listing came back lists nothing more: one listing per model.
TEST_F(ReportRefreshTest, ASecondRequestWhileTheListingRunsListsNothingMore) {
    fixture.snapshots->names = {"snap-1"};
    auto volume = fixture.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 800'000);
    // Opened, closed and opened again before the background listing returns.
    volume->setShowsHiddenInfo(true);
    volume->setShowsHiddenInfo(false);
    volume->setShowsHiddenInfo(true); // the first result is not back on the main thread yet
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return volume->snapshots().has_value(); }));
    hv::BackgroundPool::shared().waitForDone();
    QCoreApplication::processEvents();
    // The second request was dropped, and the result of the first fills the list.
    EXPECT_EQ(fixture.snapshots->listings, 1);
    EXPECT_EQ(*volume->snapshots(), fixture.snapshots->names);
}

} // namespace
