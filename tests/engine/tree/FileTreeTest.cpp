/*
 * Builds small trees with buildTree and checks what FileTree reports about them. The checks cover
 * finalize's descending-size child order and summed totals, raw-byte names against their display
 * form, and how remove and restore keep ancestor totals. They also cover live-arena appends,
 * grafts and child lookup after a listing is reapplied. Refused operations are checked by
 * comparing a fingerprint taken before the call with one taken after, so a throw must leave the
 * tree unchanged.
 */
#include "tree/FileTree.h"
#include "TestSupport.h"
#include "TreeFingerprint.h"
#include "tree/EngineLimitError.h"
#include "tree/TreeWriter.h"

#include <gtest/gtest.h>

using namespace hv;
using hv::test::at;
using hv::test::buildTree;
using hv::test::expectConsistent;
using hv::test::fingerprint;
using hv::test::Spec;

namespace {

// Display names in stored block order, not sortedChildren order; removed children stay in the
// block and so are listed too.
std::vector<std::string> childNames(const FileTree& tree, NodeRef ref) {
    std::vector<std::string> names;
    for (NodeRef c : tree.children(ref))
        names.push_back(tree.name(c));
    return names;
}

} // namespace

// A folder with no entries: zero size and count, a child block whose first ref is none, and a root
// with no parent.
TEST(FileTree, EmptyRootHasNoChildren) {
    auto tree = buildTree("/tmp/x", Spec::dir("", {}));
    EXPECT_EQ(tree->size(tree->root()), 0u);
    EXPECT_EQ(tree->descendantCount(tree->root()), 0u);
    const auto block = tree->children(tree->root());
    EXPECT_EQ(block.count, 0u);
    EXPECT_TRUE(block.first.isNone());
    EXPECT_FALSE(tree->parent(tree->root()).has_value());
}

// Sizes are sub 5+25=30, twenty 20 and ten 10, so finalize orders them sub, twenty, ten, and the
// root totals 60 over five descendants (the root does not count itself).
TEST(FileTree, FinalizeSumsAndSortsAndGrandchildrenFollow) {
    auto tree =
        buildTree("/r", Spec::dir("", {
                                          Spec::file("ten", 10),
                                          Spec::dir("sub", {Spec::file("g1", 5), Spec::file("g2", 25)}),
                                          Spec::file("twenty", 20),
                                      }));
    const NodeRef root = tree->root();
    EXPECT_EQ(childNames(*tree, root), (std::vector<std::string>{"sub", "twenty", "ten"}));
    EXPECT_EQ(tree->size(root), 60u);
    EXPECT_EQ(tree->descendantCount(root), 5u);
    const NodeRef sub = at(*tree, "sub");
    EXPECT_EQ(childNames(*tree, sub), (std::vector<std::string>{"g2", "g1"}));
    for (NodeRef g : tree->children(sub))
        EXPECT_EQ(*tree->parent(g), sub);
    EXPECT_EQ(tree->path(at(*tree, "sub/g1")), "/r/sub/g1");
}

TEST(FileTree, FinalizeKeepsOrderedBlocksAsListedAndBreaksTiesByNameOffset) {
    // Already non-increasing: equal sizes keep listing order.
    auto kept = buildTree("/r", Spec::dir("", {Spec::file("b", 5), Spec::file("a", 5)}));
    EXPECT_EQ(childNames(*kept, kept->root()), (std::vector<std::string>{"b", "a"}));
    // Out of order: sorted, and the tie goes to the earlier name offset ("b" was stored first).
    auto sorted =
        buildTree("/r", Spec::dir("", {Spec::file("b", 5), Spec::file("a", 5), Spec::file("c", 9)}));
    // c (9) goes first; b and a tie at 5, and b's name was interned first, so b precedes a.
    EXPECT_EQ(childNames(*sorted, sorted->root()), (std::vector<std::string>{"c", "b", "a"}));
}

// Backup carries a fixed size and no children, so finalize keeps its 5,000,000 instead of summing
// an empty block to zero; the root adds the file's 7.
TEST(FileTree, FixedSizeMountPointWithoutChildrenKeepsItsSize) {
    auto tree = buildTree(
        "/",
        Spec::dir(
            "",
            {{"Backup", 5'000'000, NodeFlags::directory | NodeFlags::mountPoint | NodeFlags::otherVolume, {}},
             Spec::file("f", 7)}));
    EXPECT_EQ(tree->size(at(*tree, "Backup")), 5'000'000u);
    EXPECT_EQ(tree->size(tree->root()), 5'000'007u);
}

TEST(FileTree, PathsAndLookup) {
    auto slash = buildTree("/", Spec::dir("", {Spec::dir("Users", {Spec::file("f", 1)})}));
    EXPECT_EQ(slash->path(at(*slash, "Users")), "/Users");
    // A root of "/" gives "/Users", not "//Users", and the root's own path is just "/".
    EXPECT_EQ(slash->path(slash->root()), "/");
    auto disk = buildTree("/Volumes/Disk", Spec::dir("", {Spec::dir("a", {Spec::file("b", 1)})}));
    EXPECT_EQ(disk->path(at(*disk, "a/b")), "/Volumes/Disk/a/b");

    // Each case pairs lookup components with the expected path, or nullopt where lookup must fail.
    struct Case {
        std::vector<std::string> components;
        std::optional<std::string> path;
    } cases[] = {
        {{}, "/Volumes/Disk"},           {{"a"}, "/Volumes/Disk/a"}, {{"a", "b"}, "/Volumes/Disk/a/b"},
        {{"a", "b", "c"}, std::nullopt}, // below a file
        {{"A"}, std::nullopt},           // exact bytes only
        {{"x"}, std::nullopt},
    };
    // Empty components resolve to the root; "c" under file "b" and case-changed "A" both fail.
    for (const Case& c : cases) {
        const auto found = disk->lookup(c.components);
        ASSERT_EQ(found.has_value(), c.path.has_value());
        if (found) {
            EXPECT_EQ(disk->path(*found), *c.path);
        }
    }
}

TEST(FileTree, NamesAreBytesAndDisplayReplacesBadSequences) {
    // A valid two-byte character, two stray bytes and a sequence cut short at the end.
    const std::string raw = "caf\xC3\xA9-\xFF\xFE-\xE2\x82";
    auto tree = buildTree("/r\xFF", Spec::dir("", {Spec::file(raw, 1)}));
    const NodeRef f = tree->children(tree->root())[0];
    // name() is the display form: each stray byte and the cut-off tail turns into a replacement
    // mark, and the valid character stays as it was.
    EXPECT_EQ(tree->name(f), "caf\xC3\xA9-\xEF\xBF\xBD\xEF\xBF\xBD-\xEF\xBF\xBD");
    // withNameBytes hands the callback the stored bytes unchanged.
    EXPECT_EQ(tree->withNameBytes(f, [](std::string_view b) { return std::string(b); }), raw);
    EXPECT_EQ(tree->pathBytes(f), "/r\xFF/" + raw);
    // lookup compares raw bytes, so the undecodable name still resolves.
    EXPECT_EQ(tree->lookup({raw}), f);
    EXPECT_EQ(tree->rootPath(), "/r\xEF\xBF\xBD");
}

// With only the root and "a" stored, NodeRef(0, 1) names a real record, while (0, 2), (1, 0) and
// none point past what the tree holds.
TEST(FileTree, IsValidChecksRefsFromOutside) {
    auto tree = buildTree("/r", Spec::dir("", {Spec::file("a", 1)}));
    EXPECT_TRUE(tree->isValid(tree->root()));
    EXPECT_TRUE(tree->isValid(NodeRef(0, 1)));
    EXPECT_FALSE(tree->isValid(NodeRef(0, 2)));
    EXPECT_FALSE(tree->isValid(NodeRef(1, 0)));
    EXPECT_FALSE(tree->isValid(NodeRef::none()));
}

// a holds f 100 and g 1, so both a and the root total 101 over two and three descendants before f
// is removed.
TEST(FileTree, RemoveAndRestoreKeepAncestorTotals) {
    auto tree = buildTree("/r", Spec::dir("", {Spec::dir("a", {Spec::file("f", 100), Spec::file("g", 1)})}));
    const NodeRef root = tree->root(), a = at(*tree, "a"), f = at(*tree, "a/f");
    EXPECT_EQ(tree->remove(f), 100u);
    EXPECT_EQ(tree->size(a), 1u);
    EXPECT_EQ(tree->descendantCount(a), 1u);
    EXPECT_EQ(tree->size(root), 1u);
    EXPECT_EQ(tree->descendantCount(root), 2u);
    // A second remove of an already removed node returns 0 and changes no total; restore is
    // repeated below for the same reason.
    EXPECT_EQ(tree->remove(f), 0u);
    EXPECT_EQ(tree->size(root), 1u);
    EXPECT_EQ(tree->children(a).count, 2u) << "removed children stay in the block";
    // f keeps its own 100 bytes, so sortedChildren still ranks it ahead of g even though a no
    // longer counts it.
    EXPECT_EQ(tree->sortedChildren(a).front(), f) << "removed nodes keep their own size";
    tree->restore(f);
    tree->restore(f);
    // Back to 101 bytes and three descendants after the two restores, the second one changing
    // nothing.
    EXPECT_EQ(tree->size(root), 101u);
    EXPECT_EQ(tree->descendantCount(root), 3u);
    expectConsistent(*tree);
}

// The root has no ancestors to subtract from: remove reports its 9 bytes, sets the removed flag
// and leaves its own total alone.
TEST(FileTree, RemovingTheRootChangesNoTotals) {
    auto tree = buildTree("/r", Spec::dir("", {Spec::file("f", 9)}));
    EXPECT_EQ(tree->remove(tree->root()), 9u);
    EXPECT_EQ(tree->size(tree->root()), 9u);
    EXPECT_TRUE(tree->flags(tree->root()).contains(NodeFlags::removed));
}

TEST(FileTree, NestedRemovalsUndoInEitherOrder) {
    // P holds A (f 10, g 5) and h 1, so P totals 16; each pass undoes the same two removals in a
    // different order.
    for (bool folderFirst : {true, false}) {
        auto tree = buildTree(
            "/r", Spec::dir("", {Spec::dir("P", {Spec::dir("A", {Spec::file("f", 10), Spec::file("g", 5)}),
                                                 Spec::file("h", 1)})}));
        const NodeRef P = at(*tree, "P"), A = at(*tree, "P/A"), f = at(*tree, "P/A/f");
        tree->remove(A);
        EXPECT_EQ(tree->size(P), 1u);
        // Below an already removed folder only that folder changes: A drops to 5 and one
        // descendant, and P stays at 1.
        tree->remove(f);
        EXPECT_EQ(tree->size(A), 5u);
        EXPECT_EQ(tree->descendantCount(A), 1u);
        EXPECT_EQ(tree->size(P), 1u) << "changes inside a removed folder stop there";
        if (folderFirst) {
            tree->restore(A);
            // Restoring A first carries its current 5 into P, making 6; restoring f afterwards
            // passes through A and lifts P to 16.
            EXPECT_EQ(tree->size(P), 6u);
            tree->restore(f);
        } else {
            tree->restore(f);
            // f's restore stops at the still-removed A, so P stays 1 until A comes back with the
            // full 15.
            EXPECT_EQ(tree->size(P), 1u);
            tree->restore(A);
        }
        EXPECT_EQ(tree->size(P), 16u);
        // P counts A, f, g and h.
        EXPECT_EQ(tree->descendantCount(P), 4u);
        EXPECT_EQ(tree->size(tree->root()), 16u);
        expectConsistent(*tree);
    }
}

TEST(FileTree, RestoreRefusesTotalsThatWouldWrap) {
    // Two removed folders grew while in the Waste bin (as a graft into them does); each fits back alone, not
    // both: the second restore must neither wrap the root's total nor half-happen.
    const struct {
        const char* what;
        uint64_t size;
        uint32_t descendants;
    } cases[] = {
        {"bytes", UINT64_MAX / 2 + 1, 0},
        {"nodes", 0, UINT32_MAX / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto tree = buildTree("/r", Spec::dir("", {Spec::dir("a", {}), Spec::dir("b", {})}));
        const NodeRef a = at(*tree, "a"), b = at(*tree, "b");
        for (const NodeRef grown : {a, b}) {
            tree->remove(grown);
            // Each folder is removed first, so this growth stays on the folder itself and never
            // reaches the root.
            TreeWriter(*tree).updateTotals(grown, c.size, c.descendants, false);
        }
        tree->restore(a);
        EXPECT_EQ(tree->size(tree->root()), c.size);
        EXPECT_EQ(tree->descendantCount(tree->root()), c.descendants + 1u);
        const std::string before = fingerprint(*tree);
        // The second restore is refused whole: the fingerprint is unchanged and b keeps its
        // removed flag.
        EXPECT_THROW(tree->restore(b), EngineLimitError);
        EXPECT_EQ(fingerprint(*tree), before);
        EXPECT_TRUE(tree->flags(b).contains(NodeFlags::removed));
        // Once the other one is out again, it fits.
        tree->remove(a);
        tree->restore(b);
        expectConsistent(*tree);
    }
}

// The third buildTree argument is false, so the stored child order is the listing order a, b, c,
// f.
TEST(FileTree, RestrictedNodesSkipTheWasteBinInPreOrder) {
    const NodeFlags r = NodeFlags::restricted;
    auto tree = buildTree(
        "/v",
        Spec::dir("v",
                  {Spec::dir("a", {Spec::dir("a1", {}, r), Spec::dir("a2", {Spec::dir("deep", {}, r)}, r)}),
                   Spec::dir("b", {Spec::dir("b1", {}, r)}), Spec::dir("c", {}, r), Spec::file("f", 1, r)}),
        false);
    tree->remove(at(*tree, "b"));
    std::vector<std::string> found;
    for (NodeRef ref : tree->restrictedNodes())
        found.push_back(tree->pathBytes(ref));
    // Children are visited last-listed first and each folder before its descendants. b1 is absent
    // because b was removed. The restricted file f does not appear.
    EXPECT_EQ(found, (std::vector<std::string>{"/v/c", "/v/a/a2", "/v/a/a2/deep", "/v/a/a1"}));
}

TEST(FileTree, SortedChildrenFollowsSizeChanges) {
    auto tree =
        buildTree("/r", Spec::dir("", {Spec::dir("big", {Spec::file("x", 50)}), Spec::file("mid", 30)}));
    const NodeRef big = at(*tree, "big"), mid = at(*tree, "mid");
    EXPECT_EQ(tree->sortedChildren(tree->root()), (std::vector<NodeRef>{big, mid}));
    tree->remove(at(*tree, "big/x"));
    // Removing x drops big to 0, so mid (30) now ranks first; sortedChildren follows current
    // totals, not the block order.
    EXPECT_EQ(tree->sortedChildren(tree->root()), (std::vector<NodeRef>{mid, big}));
}

TEST(FileTree, AncestryRunsFromTheRoot) {
    auto tree = buildTree("/r", Spec::dir("", {Spec::dir("a", {Spec::dir("b", {Spec::file("c", 1)})})}));
    const NodeRef c = at(*tree, "a/b/c");
    // The list runs from the root down to the node itself inclusive, so the root alone yields just
    // itself.
    EXPECT_EQ(tree->ancestry(c), (std::vector<NodeRef>{tree->root(), at(*tree, "a"), at(*tree, "a/b"), c}));
    EXPECT_EQ(tree->ancestry(tree->root()), (std::vector<NodeRef>{tree->root()}));
}

TEST(FileTree, MemoryFootprintCountsPages) {
    auto tree = buildTree("/r", Spec::dir("", {Spec::file("a", 1)}));
    // Two records fit in one node page, and the rest of the footprint is one page of the other
    // kind.
    EXPECT_EQ(tree->memoryFootprint(), Arena::nodePageBytes + Arena::pageBytes);
    EXPECT_EQ(tree->nodeCount(), 2u);
}

// ---- live arena and patching ------------------------------------------------------------------------------

TEST(LiveArena, FirstLiveArenaFollowsTheScanArenas) {
    // No live arena exists yet; the first one requested gets id 1, after scan arena 0, and the
    // same arena comes back on a second request.
    auto tree = buildTree("/r", Spec::dir("", {Spec::file("a", 1)}));
    EXPECT_EQ(tree->liveNodeCount(), 0);
    Arena& live = TreeWriter(*tree).liveArena();
    EXPECT_EQ(live.id(), 1u);
    EXPECT_EQ(&TreeWriter(*tree).liveArena(), &live);
    live.appendNode(Node{});
    EXPECT_EQ(tree->liveNodeCount(), 1);
}

// One append short of the limit the arena is still returned; at the limit the next request makes
// arena 2, and liveNodeCount still sums the full limit.
TEST(LiveArena, ReusedBelowTheLimitAndReplacedAtIt) {
    auto tree = buildTree("/r", Spec::dir("", {}));
    Arena& live = TreeWriter(*tree).liveArena();
    const Node blank;
    for (uint32_t i = 0; i < FileTree::liveArenaReuseLimit - 1; ++i)
        live.appendNode(blank);
    EXPECT_EQ(&TreeWriter(*tree).liveArena(), &live);
    live.appendNode(blank);
    Arena& next = TreeWriter(*tree).liveArena();
    EXPECT_NE(&next, &live);
    EXPECT_EQ(next.id(), 2u);
    EXPECT_EQ(tree->liveNodeCount(), int64_t(FileTree::liveArenaReuseLimit));
}

TEST(LiveArena, UpdateTotalsStopsAtTheFirstRemovedAncestor) {
    auto tree = buildTree("/r", Spec::dir("", {Spec::dir("P", {Spec::dir("A", {Spec::file("f", 10)})})}));
    const NodeRef P = at(*tree, "P"), A = at(*tree, "P/A"), f = at(*tree, "P/A/f");
    // A removed node changes only itself.
    tree->remove(f);
    EXPECT_EQ(TreeWriter(*tree).updateTotals(f, 30, 0, false), 20);
    EXPECT_EQ(tree->size(A), 0u);
    tree->restore(f);
    EXPECT_EQ(tree->size(P), 30u);
    // Below a removed ancestor: up to and including it, none above.
    tree->remove(A);
    // The 10-byte growth is added to f and to the removed A, which reaches 40, and goes no higher.
    EXPECT_EQ(TreeWriter(*tree).updateTotals(f, 40, 0, false), 10);
    EXPECT_EQ(tree->size(A), 40u);
    EXPECT_EQ(tree->size(P), 0u);
    EXPECT_EQ(tree->size(tree->root()), 0u);
}

TEST(LiveArena, UpdateTotalsComputesFromNonRemovedChildren) {
    auto tree = buildTree("/r", Spec::dir("", {Spec::dir("A", {Spec::file("f", 10), Spec::file("g", 5)})}));
    const NodeRef A = at(*tree, "A");
    // The flags are set directly rather than through remove, so A's total of 15 is stale until the
    // recompute below.
    TreeWriter(*tree).record(at(*tree, "A/f")).flags.insert(NodeFlags::removed);
    TreeWriter(*tree).record(at(*tree, "A/g")).flags.insert(NodeFlags::removed);
    // With nullopt totals the node is recomputed from its non-removed children: A goes from 15 to
    // 0, the call returns -15, and the same change reaches the root, which keeps one descendant, A
    // itself.
    EXPECT_EQ(TreeWriter(*tree).updateTotals(A, std::nullopt, std::nullopt, false), -15);
    EXPECT_EQ(tree->size(A), 0u);
    EXPECT_EQ(tree->descendantCount(A), 0u);
    EXPECT_EQ(tree->size(tree->root()), 0u);
    EXPECT_EQ(tree->descendantCount(tree->root()), 1u);
}

TEST(LiveArena, SortChildrenInPlaceLeavesOrderedBlocksAlone) {
    auto tree =
        buildTree("/r", Spec::dir("", {Spec::file("b", 5), Spec::file("a", 5), Spec::file("c", 1)}), false);
    // b 5, a 5, c 1 is already non-increasing, so the unfinalized block keeps its listing order,
    // ties included.
    TreeWriter(*tree).sortChildrenInPlace(tree->root());
    EXPECT_EQ(childNames(*tree, tree->root()), (std::vector<std::string>{"b", "a", "c"}));
}

TEST(LiveArena, GraftCopiesASubtreeAndCarriesTotalsUp) {
    auto tree = buildTree(
        "/r",
        Spec::dir("", {Spec::dir("P", {Spec::dir("T", {}, NodeFlags::restricted), Spec::file("h", 1)})}));
    auto source =
        buildTree("/r/P/T", Spec::dir("ignored", {Spec::file("small", 3),
                                                  Spec::dir("d", {Spec::file("x", 7), Spec::file("y", 9)}),
                                                  Spec::file("removed", 100)}));
    // The removed node is still copied; it keeps its own 100 bytes and so sorts first in T's
    // block, but T's total excludes it: 3 + (7 + 9) = 19.
    source->remove(at(*source, "removed"));
    const NodeRef T = at(*tree, "P/T");
    // T keeps its own name, loses restricted and partial, takes the source root's totals, and P
    // rises to 19 + h's 1.
    tree->graft(*source, T);
    EXPECT_EQ(tree->name(T), "T");
    EXPECT_FALSE(tree->flags(T).intersects(NodeFlags::restricted | NodeFlags::partial));
    EXPECT_EQ(tree->size(T), source->size(source->root()));
    EXPECT_EQ(tree->size(at(*tree, "P")), tree->size(T) + 1);
    EXPECT_EQ(childNames(*tree, T), (std::vector<std::string>{"removed", "d", "small"}));
    EXPECT_EQ(tree->path(at(*tree, "P/T/d/y")), "/r/P/T/d/y");
    EXPECT_TRUE(tree->isAttached(at(*tree, "P/T/d/x")));
    // Grafted records go to the first live arena.
    EXPECT_EQ(at(*tree, "P/T/d").arenaId(), 1u);
    expectConsistent(*tree);
}

TEST(LiveArena, GraftThatWouldWrapATotalIsRefused) {
    // Refused alike when the target counts now and when it would count once the Waste bin puts it back.
    auto source = buildTree("/r/T", Spec::dir("T", {Spec::file("huge", UINT64_MAX - 5)}));
    // T counting now, T removed, and T below removed P are tried in turn; in each case, adding
    // UINT64_MAX - 5 to z's 7 overflows a total.
    for (const char* removed : {"", "P/T", "P"}) {
        SCOPED_TRACE(removed);
        auto tree =
            buildTree("/r", Spec::dir("", {Spec::dir("P", {Spec::dir("T", {})}), Spec::file("z", 7)}));
        if (*removed) tree->remove(at(*tree, removed));
        const std::string before = fingerprint(*tree);
        EXPECT_THROW(tree->graft(*source, at(*tree, "P/T")), EngineLimitError);
        EXPECT_EQ(fingerprint(*tree), before);
    }
}

// An empty source leaves T childless and the root at f's 2 bytes.
TEST(LiveArena, GraftOfAnEmptyTreeTakesItsTotals) {
    auto tree = buildTree("/r", Spec::dir("", {Spec::dir("T", {}), Spec::file("f", 2)}));
    auto source = buildTree("/r/T", Spec::dir("", {}));
    tree->graft(*source, at(*tree, "T"));
    EXPECT_EQ(tree->children(at(*tree, "T")).count, 0u);
    EXPECT_EQ(tree->size(tree->root()), 2u);
}

TEST(LiveArena, FailedAppendsAreRolledBack) {
    auto tree = buildTree("/r", Spec::dir("", {Spec::file("f", 2)}));
    // One node and "kept" are in the live arena before the failing batch.
    TreeWriter(*tree).liveArena().appendNode(Node{});
    const uint32_t kept = TreeWriter(*tree).liveArena().internName("kept");
    EXPECT_THROW(TreeWriter(*tree).appendingAtomically([&] {
        Arena& live = TreeWriter(*tree).liveArena();
        live.appendNode(Node{});
        live.internName("dropped");
        throw EngineLimitError("full");
    }),
                 EngineLimitError);
    // The node and name appended inside the throwing callback are taken back: one live node, names
    // ending after the four bytes of "kept", and interning "kept" again returns its earlier
    // offset.
    EXPECT_EQ(tree->liveNodeCount(), 1);
    EXPECT_EQ(TreeWriter(*tree).liveArena().nameEnd(), 4u);
    EXPECT_EQ(TreeWriter(*tree).liveArena().internName("kept"), kept);
}

TEST(LiveArena, GraftNeedingA64thArenaLeavesTheTreeAsItWas) {
    // Created with Arena::maxId, the tree has no arena id left for the live arena that a graft
    // would need.
    const auto full = TreeWriter::newTree("/r", "", Arena::maxId);
    FileTree& tree = *full;
    const NodeRef rootRef = tree.root();
    TreeWriter(tree).record(rootRef).flags.insert(NodeFlags::restricted);
    auto source = buildTree("/r", Spec::dir("", {Spec::file("a", 1)}));
    EXPECT_THROW(tree.graft(*source, rootRef), EngineLimitError);
    // After the refusal, the arena count, the root's empty block, its restricted flag and its zero
    // size are all as before.
    EXPECT_EQ(tree.arenaCount(), 63u);
    EXPECT_EQ(tree.children(rootRef).count, 0u);
    EXPECT_TRUE(tree.flags(rootRef).contains(NodeFlags::restricted));
    EXPECT_EQ(tree.size(rootRef), 0u);
}

TEST(LiveArena, AttachmentAfterABlockIsReplaced) {
    auto tree = buildTree("/r", Spec::dir("", {Spec::dir("A", {Spec::dir("B", {Spec::file("c", 1)})})}));
    const NodeRef A = at(*tree, "A"), B = at(*tree, "A/B"), c = at(*tree, "A/B/c");
    EXPECT_TRUE(tree->isAttached(tree->root()));
    EXPECT_TRUE(tree->isAttached(c));
    tree->remove(B);
    // Removal leaves a record in its parent's block, so c stays reachable.
    EXPECT_TRUE(tree->isAttached(c)) << "removed nodes keep their slot";
    // A refresh gives A a new block; the old B and everything below it drop out.
    Arena& live = TreeWriter(*tree).liveArena();
    Node fresh;
    fresh.parent = A;
    const NodeRef replacement = live.appendNode(fresh);
    // Pointing A at a fresh one-record block makes the old block, with B and c under it,
    // unreachable.
    TreeWriter(*tree).record(A).firstChild = replacement;
    TreeWriter(*tree).record(A).childCount = 1;
    EXPECT_FALSE(tree->isAttached(B));
    EXPECT_FALSE(tree->isAttached(c));
    EXPECT_TRUE(tree->isAttached(replacement));
    // nearestAttached climbs from a detached node to its closest reachable ancestor, here A, and
    // returns an attached node itself.
    EXPECT_EQ(tree->nearestAttached(c), A);
    EXPECT_EQ(tree->nearestAttached(replacement), replacement);
}

// A wide folder's names are indexed once; every later lookup must still find what the block holds after a
// refresh reorders it where it stands, replaces it, or a sibling's record takes the folder's slot.
TEST(FileTree, ChildLookupOfAWideFolderFollowsEveryRefresh) {
    // Two hundred files sized 1000 + i, with a listing that mirrors them so it can be reapplied.
    std::vector<Spec> files;
    DirectoryListing listing;
    for (int i = 0; i < 200; ++i) {
        files.push_back(Spec::file("f" + std::to_string(i), uint64_t(1000 + i)));
        listing.entries.push_back({.name = "f" + std::to_string(i), .size = uint64_t(1000 + i)});
    }
    auto tree = buildTree("/r", Spec::dir("", {Spec::dir("wide", std::move(files)), Spec::dir("small", {})}));
    // Each present name must resolve to a record of that name inside the folder's current block,
    // and each absent name must not resolve.
    const auto expectNames = [&](NodeRef folder, const std::vector<std::string>& present,
                                 const std::vector<std::string>& absent) {
        for (const std::string& name : present) {
            const std::optional<NodeRef> found = tree->child(folder, name);
            ASSERT_TRUE(found) << name;
            EXPECT_EQ(tree->name(*found), name);
            EXPECT_TRUE(tree->children(folder).contains(*found)) << name;
        }
        for (const std::string& name : absent)
            EXPECT_FALSE(tree->child(folder, name)) << name;
    };
    NodeRef wide = at(*tree, "wide");
    // Lookup is exact: "F0" and the empty name miss.
    expectNames(wide, {"f0", "f199", "f77"}, {"f200", "F0", ""});

    // Sizes turned around: the same block, every record in another slot.
    for (DirectoryEntry& e : listing.entries)
        e.size = 3000 - e.size;
    (void)tree->applyListing(listing, wide);
    expectNames(wide, {"f0", "f199", "f77"}, {"f200"});

    // One name gone, one new: a new block.
    listing.entries.erase(listing.entries.begin() + 77);
    listing.entries.push_back({.name = "late", .size = 1});
    (void)tree->applyListing(listing, wide);
    expectNames(wide, {"f0", "late", "f199"}, {"f77"});

    // The root's block reordered: "small" grows past "wide" and the two records trade slots.
    const DirectoryListing top{
        .entries = {{.name = "wide", .isDirectory = true}, {.name = "small", .isDirectory = true}}};
    (void)tree->applyListing(DirectoryListing{.entries = {{.name = "big", .size = 1u << 30}}},
                             at(*tree, "small"));
    (void)tree->applyListing(top, tree->root());
    wide = at(*tree, "wide");
    expectNames(wide, {"f0", "late"}, {"f77", "big"});
    expectNames(at(*tree, "small"), {"big"}, {"f0"});
    // A path lookup through the root agrees with a direct child lookup.
    EXPECT_EQ(tree->lookup({"wide", "f5"}), tree->child(wide, "f5"));
}
