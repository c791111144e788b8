/*
 * Exercises FileTree::applyListing, which takes the entries a folder holds now and rewrites that
 * folder's child block, returning a RefreshResult with sizeDelta, the refs it dropped, a remap
 * from old to new refs, and the plain folders it added. Each case builds a fresh fixture, may
 * alter it first, records sizes and refs, applies a listing, and then checks child order, garbage
 * and live node counts, folder flags and totals up to the root. Later tests cover identity
 * matching by device and inode, byte-exact name matching, rollback when a store limit throws,
 * reuse of interned names, and listings that repeat names or whose sizes overflow 64 bits.
 */
#include "TestSupport.h"
#include "TreeFingerprint.h"
#include "archive/TreeArchive.h"
#include "tree/EngineLimitError.h"
#include "tree/FileTree.h"
#include "tree/TreeWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace hv;
using hv::test::at;
using hv::test::buildTree;
using hv::test::expectConsistent;
using hv::test::fingerprint;
using hv::test::Spec;

namespace {

// The three flags are, going by how link() and dir() set them, directory, symlink and mount point;
// the last field is the size.
DirectoryEntry file(std::string name, uint64_t size) {
    return {std::move(name), false, false, false, size};
}
DirectoryEntry link(std::string name, uint64_t size) {
    return {std::move(name), false, true, false, size};
}
// A folder entry always has size 0, because its total comes from its children and not from the
// listing.
DirectoryEntry dir(std::string name, bool mountPoint = false) {
    return {std::move(name), true, false, mountPoint, 0};
}

// root "/r": d (big 300, sub (g1 100, g2 50), small 10, dup: a counted-elsewhere hard link), other 1000.
std::unique_ptr<FileTree> fixture() {
    // Sizes give d = 300 + 150 + 10 + 0 = 460 and root = 460 + 1000 = 1460, the baselines the
    // expected deltas and root sizes below are measured against.
    return buildTree(
        "/r", Spec::dir("", {Spec::dir("d",
                                       {
                                           Spec::file("small", 10),
                                           Spec::file("dup", 0, NodeFlags::hardLinkDuplicate),
                                           Spec::dir("sub", {Spec::file("g2", 50), Spec::file("g1", 100)}),
                                           Spec::file("big", 300),
                                       }),
                             Spec::file("other", 1000)}));
}

// The listing that matches the fixture; the system reports the hard link's real size.
std::vector<DirectoryEntry> sameListing() {
    // The listing order differs from the stored order on purpose: the block comes out sorted by
    // size, largest first, so order in the listing has no bearing on it. The dup entry still stays
    // at 0 afterwards.
    return {file("small", 10), file("dup", 300), dir("sub"), file("big", 300)};
}

// Replaces only the first entry whose name matches, using the comma operator to assign and then
// return; if no entry has that name, the changed entry is appended.
std::vector<DirectoryEntry> with(std::vector<DirectoryEntry> entries, const DirectoryEntry& changed) {
    for (DirectoryEntry& e : entries)
        if (e.name == changed.name) return e = changed, entries;
    entries.push_back(changed);
    return entries;
}

// Names in the folder's stored block order; the scenarios compare this against their expected
// order.
std::vector<std::string> blockNames(const FileTree& tree, NodeRef folder) {
    std::vector<std::string> names;
    for (NodeRef c : tree.children(folder))
        names.emplace_back(tree.nameBytes(c));
    return names;
}

// The size and flags a child of d is expected to have after the listing is applied.
struct NodeState {
    uint64_t size;
    NodeFlags flags;
};

// One row of the table: the inputs are the listing, whether it is complete, scanned subtrees by
// name, whether to replace, and a prepare step. The rest is what the tree and RefreshResult must
// show afterwards.
struct Scenario {
    const char* title;
    std::vector<DirectoryEntry> listing;
    bool complete = true;
    std::map<std::string, Spec> subtrees = {};
    bool replace = false;
    std::function<void(FileTree&)> prepare = {};
    // expected
    std::vector<std::string> order;
    // True when d keeps its first child ref (the block is rewritten where it lies); false when a
    // new block is built in a later arena.
    bool inPlace;
    std::set<std::string> dropped;
    int64_t sizeDelta;
    // Nodes left unreachable. 4 is d's old four-child block and 4 + 2 adds sub's own children g1
    // and g2 once sub is dropped.
    uint64_t garbage;
    std::vector<std::string> newDirectories = {};
    std::map<std::string, NodeState> states = {};
    NodeFlags folderFlags = NodeFlags::directory;
    // Bytes brought in by grafted subtrees; they raise the folder and root totals but are kept out
    // of sizeDelta.
    int64_t grafted = 0;
};

const NodeFlags dirFlag = NodeFlags::directory;
const NodeFlags hld = NodeFlags::hardLinkDuplicate;

} // namespace

// Each scenario runs on its own fresh fixture so no change carries over to the next one.
TEST(ApplyListing, ScenarioTable) {
    // Worked deltas: file sub of 20 replacing folder sub (150) gives 20 - 150 = -130; an empty
    // listing drops all of d, -460; the cut-short listing gives 20 - 150 + 1 = -129; new add 300
    // plus link ln 4 gives 304. A removed small grown to 20 and the hard-link dup reported at 300
    // add nothing, so only new 5 counts. Blocks sort by size with ties by name, so add comes
    // before big.
    const std::vector<Scenario> scenarios = {
        {.title = "unchanged listing reorders nothing",
         .listing = sameListing(),
         .order = {"big", "sub", "small", "dup"},
         .inPlace = true,
         .dropped = {},
         .sizeDelta = 0,
         .garbage = 0,
         .states = {{"dup", {0, hld}}, {"sub", {150, dirFlag}}}},
        {.title = "grown file moves first in place",
         .listing = with(sameListing(), file("small", 500)),
         .order = {"small", "big", "sub", "dup"},
         .inPlace = true,
         .dropped = {},
         .sizeDelta = 490,
         .garbage = 0,
         .states = {{"small", {500, {}}}, {"sub", {150, dirFlag}}}},
        {.title = "new file and symlink take a new block, ties by name",
         .listing = with(with(sameListing(), file("add", 300)), link("ln", 4)),
         .order = {"add", "big", "sub", "small", "ln", "dup"},
         .inPlace = false,
         .dropped = {},
         .sizeDelta = 304,
         .garbage = 4,
         .states = {{"add", {300, {}}}, {"ln", {4, NodeFlags::symlink}}, {"dup", {0, hld}}}},
        {.title = "folder replaced by a file of the same name",
         .listing = with(sameListing(), file("sub", 20)),
         .order = {"big", "sub", "small", "dup"},
         .inPlace = false,
         .dropped = {"sub"},
         .sizeDelta = -130,
         .garbage = 4 + 2,
         .states = {{"sub", {20, {}}}}},
        {.title = "removed and hard-link duplicate keep their bits",
         .listing = with(with(sameListing(), file("small", 20)), file("new", 5)),
         .prepare = [](FileTree& t) { t.remove(at(t, "d/small")); },
         .order = {"big", "sub", "small", "new", "dup"},
         .inPlace = false,
         .dropped = {},
         .sizeDelta = 5,
         .garbage = 4,
         .states = {{"small", {20, NodeFlags::removed}}, {"dup", {0, hld}}, {"new", {5, {}}}}},
        {.title = "empty listing drops every child",
         .listing = {},
         .order = {},
         .inPlace = false,
         .dropped = {"big", "sub", "small", "dup"},
         .sizeDelta = -460,
         .garbage = 4 + 2},
        {.title = "restricted and partial marks are cleared",
         .listing = sameListing(),
         .prepare =
             [](FileTree& t) {
                 // Sets restricted and partial on d; the expected folderFlags is plain directory,
                 // so a complete listing must clear both marks.
                 TreeWriter(t).record(at(t, "d")).flags.insert(NodeFlags::restricted | NodeFlags::partial);
             },
         .order = {"big", "sub", "small", "dup"},
         .inPlace = true,
         .dropped = {},
         .sizeDelta = 0,
         .garbage = 0},
        {.title = "incomplete listing keeps what it did not reach",
         .listing = {file("big", 400)},
         .complete = false,
         .order = {"big", "sub", "small", "dup"},
         .inPlace = true,
         .dropped = {},
         .sizeDelta = 100,
         .garbage = 0,
         .states = {{"sub", {150, dirFlag}}, {"small", {10, {}}}},
         .folderFlags = dirFlag | NodeFlags::partial},
        {.title = "incomplete listing still applies what it names",
         .listing = {file("sub", 20), file("new", 1)},
         .complete = false,
         .order = {"big", "sub", "small", "new", "dup"},
         .inPlace = false,
         .dropped = {"sub"},
         .sizeDelta = -129,
         .garbage = 4 + 2,
         .folderFlags = dirFlag | NodeFlags::partial},
        {.title = "new folders: plain ones are reported, mount points are not",
         .listing = with(with(sameListing(), dir("nd")), dir("mnt", true)),
         .order = {"big", "sub", "small", "dup", "mnt", "nd"},
         .inPlace = false,
         .dropped = {},
         .sizeDelta = 0,
         .garbage = 4,
         .newDirectories = {"nd"},
         .states = {{"mnt", {0, dirFlag | NodeFlags::mountPoint}}, {"nd", {0, dirFlag}}}},
        {.title = "new folder with a scanned tree is grafted",
         .listing = with(sameListing(), dir("nd")),
         .subtrees = {{"nd", Spec::dir("nd", {Spec::file("x", 70), Spec::file("y", 400)})}},
         .order = {"nd", "big", "sub", "small", "dup"},
         .inPlace = false,
         .dropped = {},
         .sizeDelta = 0,
         .garbage = 4,
         .states = {{"nd", {470, dirFlag}}},
         .grafted = 470},
        {.title = "existing folder keeps its subtree unless replacing",
         .listing = sameListing(),
         .subtrees = {{"sub", Spec::dir("sub", {Spec::file("z", 999)})}},
         .order = {"big", "sub", "small", "dup"},
         .inPlace = true,
         .dropped = {},
         .sizeDelta = 0,
         .garbage = 0,
         .states = {{"sub", {150, dirFlag}}}},
        {.title = "replacing swaps an existing folder for its scanned tree",
         .listing = sameListing(),
         .subtrees = {{"sub", Spec::dir("sub", {Spec::file("z", 999)})}},
         .replace = true,
         .order = {"sub", "big", "small", "dup"},
         .inPlace = false,
         .dropped = {"sub"},
         .sizeDelta = -150,
         .garbage = 4 + 2,
         .states = {{"sub", {999, dirFlag}}},
         .grafted = 999},
    };

    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.title);
        auto tree = fixture();
        // Preparation runs before the baselines are taken, so a removal done here is already in
        // rootBefore and dBefore and not in the measured delta.
        if (s.prepare) s.prepare(*tree);
        const NodeRef d = at(*tree, "d");
        const uint64_t rootBefore = tree->size(tree->root());
        const uint64_t dBefore = tree->size(d);
        const NodeRef firstBefore = tree->record(d).firstChild;
        // Old refs by name, kept so dropped and moved children can be traced back to their names
        // after the call.
        std::map<std::string, NodeRef> oldByName;
        for (NodeRef c : tree->children(d))
            oldByName[std::string(tree->nameBytes(c))] = c;
        // The scanned subtrees are separate trees; `owned` keeps them alive through the call
        // because the SubtreeMap holds only raw pointers to them.
        std::vector<std::unique_ptr<FileTree>> owned;
        FileTree::SubtreeMap subtrees;
        for (const auto& [name, spec] : s.subtrees) {
            // Each subtree is rooted at the path the child would have under d, "/r/d/" plus its
            // name.
            owned.push_back(buildTree("/r/d/" + name, spec));
            subtrees[name] = owned.back().get();
        }

        const RefreshResult r = tree->applyListing({s.listing, s.complete}, d, subtrees, s.replace);

        EXPECT_EQ(blockNames(*tree, d), s.order);
        EXPECT_EQ(r.sizeDelta, s.sizeDelta);
        EXPECT_EQ(tree->garbageNodeCount(), s.garbage);
        EXPECT_EQ(tree->flags(d), s.folderFlags);
        // In place means the same first child ref and no live nodes; a new block must sit in arena
        // 1 or later; an empty result leaves d with no first child.
        if (s.inPlace) {
            EXPECT_EQ(tree->record(d).firstChild, firstBefore);
            EXPECT_EQ(tree->liveNodeCount(), 0);
        } else if (!s.order.empty()) {
            EXPECT_GE(tree->record(d).firstChild.arenaId(), 1u);
        } else {
            EXPECT_TRUE(tree->record(d).firstChild.isNone());
        }

        // Kept children are found through remap (or where they were); dropped ones are detached.
        std::set<std::string> droppedNames;
        // Each dropped ref must be detached; matching it against the old refs turns it back into a
        // name for the set comparison.
        for (NodeRef gone : r.dropped) {
            EXPECT_FALSE(tree->isAttached(gone));
            for (const auto& [name, ref] : oldByName)
                if (ref == gone) droppedNames.insert(name);
        }
        EXPECT_EQ(droppedNames, s.dropped);
        // A kept child is either listed in remap, which never maps a ref to itself, or still at
        // its old ref. When a new block was built, every old ref must also be detached.
        for (const auto& [name, oldRef] : oldByName) {
            if (s.dropped.contains(name)) continue;
            const auto moved = r.remap.find(oldRef);
            const NodeRef now = moved == r.remap.end() ? oldRef : moved->second;
            if (moved != r.remap.end()) {
                EXPECT_NE(moved->second, oldRef) << name;
            }
            EXPECT_TRUE(tree->isAttached(now)) << name;
            EXPECT_EQ(tree->nameBytes(now), name);
            if (!s.inPlace) {
                EXPECT_FALSE(tree->isAttached(oldRef)) << name;
            }
        }
        // A listing that changes nothing moves nothing, so remap stays empty. A grown file that
        // only reorders within the block still fills remap.
        if (s.inPlace && s.sizeDelta == 0) {
            EXPECT_TRUE(r.remap.empty());
        }

        // New folders arrive empty (childCount 0), ready to be scanned; mount points are left out
        // of this list.
        std::vector<std::string> newDirs;
        for (const auto& nd : r.newDirectories) {
            newDirs.push_back(nd.name);
            EXPECT_EQ(tree->nameBytes(nd.node), nd.name);
            EXPECT_EQ(tree->record(nd.node).childCount, 0u);
        }
        EXPECT_EQ(newDirs, s.newDirectories);

        for (const auto& [name, state] : s.states) {
            const NodeRef n = at(*tree, "d/" + name);
            EXPECT_EQ(tree->size(n), state.size) << name;
            EXPECT_EQ(tree->flags(n), state.flags) << name;
        }
        // Grafted trees count in the totals up to the root but not in sizeDelta.
        expectConsistent(*tree);
        // Both d and the root must move by exactly the listing's delta plus any grafted bytes,
        // e.g. 0 + 470 for the grafted nd.
        EXPECT_EQ(int64_t(tree->size(d)) - int64_t(dBefore), s.sizeDelta + s.grafted);
        EXPECT_EQ(int64_t(tree->size(tree->root())) - int64_t(rootBefore), s.sizeDelta + s.grafted);
    }
}

// a (10) and b (5) trade sizes, so each takes the other's slot in the size-sorted block, and remap
// maps each to the other.
TEST(ApplyListing, RemapIsOneSimultaneousSubstitution) {
    // Two files trade places in the block: their refs swap.
    auto tree = buildTree("/r", Spec::dir("", {Spec::file("a", 10), Spec::file("b", 5)}));
    const NodeRef a = at(*tree, "a"), b = at(*tree, "b");
    const RefreshResult r = tree->applyListing({{file("a", 5), file("b", 10)}}, tree->root());
    ASSERT_EQ(r.remap.size(), 2u);
    EXPECT_EQ(r.remap.at(a), b);
    EXPECT_EQ(r.remap.at(b), a);
    // Each held ref is looked up once: both still name their own file.
    std::vector<NodeRef> held{a, b};
    for (NodeRef& ref : held)
        ref = r.remap.at(ref);
    EXPECT_EQ(tree->nameBytes(held[0]), "a");
    EXPECT_EQ(tree->nameBytes(held[1]), "b");
    EXPECT_EQ(tree->size(held[0]), 5u);
}

// Matching is by raw bytes, so the Latin-1 name is dropped and the U+FFFD spelling is a new child
// even though both display alike.
TEST(ApplyListing, NamesMatchByExactBytesAndEachOldChildIsKeptOnce) {
    // "caf\xE9" (Latin-1) and "caf\xEF\xBF\xBD" (UTF-8 of U+FFFD) look the same when decoded for display.
    const std::string latin1 = "caf\xE9", replacement = "caf\xEF\xBF\xBD";
    auto tree = buildTree("/r", Spec::dir("", {Spec::file(latin1, 10), Spec::file("x", 7)}));
    // Removing x leaves it in the Waste bin; the listing must still match it rather than make a
    // new node.
    tree->remove(at(*tree, "x"));
    const NodeRef oldLatin1 = at(*tree, latin1);
    const NodeRef oldX = at(*tree, "x");

    const RefreshResult r =
        tree->applyListing({{file(replacement, 10), file("x", 7), file("x", 7)}}, tree->root());

    EXPECT_EQ(r.dropped, std::vector<NodeRef>{oldLatin1});
    // The old "x" (in the Waste bin) is kept once; the repeated entry is not a second "x".
    EXPECT_EQ(blockNames(*tree, tree->root()), (std::vector<std::string>{replacement, "x"}));
    const FileTree::Children block = tree->children(tree->root());
    // Only the removed x appears in remap; the old Latin-1 child is dropped rather than remapped.
    EXPECT_EQ(r.remap.size(), 1u);
    EXPECT_TRUE(tree->flags(r.remap.at(oldX)).contains(NodeFlags::removed));
    // Every name reads back with its own length from its own storage.
    for (NodeRef c : block)
        EXPECT_EQ(tree->record(c).nameLength, tree->nameBytes(c).size());
    // The root holds only the new 10-byte file: the removed x's 7 bytes stay out of the total.
    EXPECT_EQ(tree->size(tree->root()), 10u);
    expectConsistent(*tree);
}

// A name is kept only when the recorded inode matches, or when the entry is on another device,
// which the match ignores; otherwise the old node is dropped and a new one is made.
TEST(ApplyListing, ANameThatStandsForAnotherObjectIsANewNode) {
    // The listing of d gives each entry the tree's device (1) and an inode: the recorded one ("same"),
    // another ("other"), or one on another device, which says nothing here.
    struct Case {
        const char* title;
        std::string name;
        enum { same, other, otherDevice } identity;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"folder still the object recorded", "sub", Case::same, true},
        {"folder now another object (a swap)", "sub", Case::other, false},
        {"file now another object", "big", Case::other, false},
        {"entry on another device", "sub", Case::otherDevice, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto tree = fixture();
        const NodeRef d = at(*tree, "d");
        const NodeRef old = at(*tree, "d/" + c.name);
        const uint64_t recorded = tree->record(old).inode;
        // The old node is removed first; a kept node stays removed, while a new node must come
        // without the removed flag.
        tree->remove(old); // in the Waste bin: the new object must not be
        std::vector<DirectoryEntry> listing = sameListing();
        for (DirectoryEntry& e : listing) {
            e.device = 1;
            e.inode = tree->record(at(*tree, "d/" + e.name)).inode;
            if (e.name != c.name) continue;
            if (c.identity == Case::other) e.inode += 1000;
            if (c.identity == Case::otherDevice) e.device = 2;
        }
        const RefreshResult r = tree->applyListing({listing}, d);
        const NodeRef now = at(*tree, "d/" + c.name);
        EXPECT_EQ(r.dropped.empty(), c.kept);
        EXPECT_EQ(tree->flags(now).contains(NodeFlags::removed), c.kept);
        if (c.kept) {
            EXPECT_EQ(tree->record(now).inode, recorded);
            EXPECT_EQ(tree->children(now).size(), c.name == "sub" ? 2u : 0u);
        } else {
            EXPECT_EQ(r.dropped, std::vector<NodeRef>{old});
            // sub is at index 2 and big at index 3 of sameListing(), so this reads the inode the
            // listing gave that entry.
            EXPECT_EQ(tree->identity(now), (FileIdentity{1, listing[c.name == "sub" ? 2 : 3].inode}));
            // A folder that is another object comes without the old one's contents.
            EXPECT_TRUE(tree->children(now).empty());
        }
        expectConsistent(*tree);
    }

    // Nothing recorded (a tree from an older archive): a file takes the listing's identity, a folder does
    // not (its contents are the old record's, which the listing does not vouch for).
    auto tree = fixture();
    const NodeRef d = at(*tree, "d");
    for (const char* name : {"sub", "big"})
        TreeWriter(*tree).record(at(*tree, std::string("d/") + name)).inode = 0;
    std::vector<DirectoryEntry> listing = sameListing();
    for (DirectoryEntry& e : listing) {
        e.device = 1;
        e.inode = 5000 + e.name.size();
    }
    (void)tree->applyListing({listing}, d);
    EXPECT_EQ(tree->record(at(*tree, "d/big")).inode, 5003u);
    EXPECT_EQ(tree->record(at(*tree, "d/sub")).inode, 0u);
    EXPECT_EQ(tree->children(at(*tree, "d/sub")).size(), 2u);
}

// The overlong name comes after the valid "new" entry, so the throw must undo work already stored,
// and the fingerprint must match the one taken before.
TEST(ApplyListing, StoreLimitLeavesTheTreeUnchanged) {
    auto tree = fixture();
    const NodeRef d = at(*tree, "d");
    const std::string before = fingerprint(*tree);
    // A name past the store's 65,535-byte limit, after a valid new entry was already stored.
    const DirectoryListing listing{
        with(with(sameListing(), file("new", 1)), file(std::string(70'000, 'n'), 1))};
    EXPECT_THROW(tree->applyListing(listing, d), EngineLimitError);
    EXPECT_EQ(fingerprint(*tree), before);

    // The same tree still takes a valid listing afterwards.
    const RefreshResult r = tree->applyListing({with(sameListing(), file("new", 1))}, d);
    EXPECT_EQ(r.sizeDelta, 1);
    expectConsistent(*tree);
}

// "new" is stored once in arena 1; the second refresh reuses its interned bytes and "newer" adds 5
// more. Garbage is 4 from the fixture's block plus 5 from the block the third refresh replaces;
// the second refresh only changes a size and keeps the order.
TEST(ApplyListing, RepeatedRefreshesReuseInternedNames) {
    auto tree = fixture();
    const NodeRef d = at(*tree, "d");
    tree->applyListing({with(sameListing(), file("new", 1))}, d);
    const uint64_t nameEnd = TreeWriter(*tree).arena(1).nameEnd();
    tree->applyListing({with(sameListing(), file("new", 2))}, d);
    tree->applyListing({with(sameListing(), file("newer", 2))}, d);
    EXPECT_EQ(TreeWriter(*tree).arena(1).nameEnd(), nameEnd + 5);
    EXPECT_EQ(tree->garbageNodeCount(), 4u + 5u);
    expectConsistent(*tree);
}

// Listings come from outside the tree: one that names a child twice is taken with each name where it first
// comes (twin siblings would make a saved scan that cannot be opened again), and one whose sizes would take a
// total past 2^64 - 1 bytes is refused with the tree as it was (a wrapped total showed a few bytes).
TEST(ApplyListing, RepeatedNamesAndTotalsPast64BitsAreSettledAtTheDoor) {
    // An empty names list marks a case that must throw and leave the tree unchanged; otherwise
    // names is the resulting block and rootSize the total.
    const struct {
        const char* what;
        std::string folder; // in the fixture
        std::vector<DirectoryEntry> listing;
        bool complete = true;
        std::vector<std::string> names = {}; // nothing: refused
        uint64_t rootSize = 0;
    } cases[] = {
        {"a file twice", "d", {file("a", 5), file("b", 1), file("a", 7)}, true, {"a", "b"}, 1006},
        {"a folder twice", "d", {dir("sub"), dir("sub"), file("a", 5)}, true, {"sub", "a"}, 1155},
        {"a file, then a folder of its name", "", {file("x", 3), dir("x")}, true, {"x"}, 3},
        {"a name twice in a listing cut short",
         "d",
         {file("big", 300), file("big", 9)},
         false,
         {"big", "sub", "small", "dup"},
         1460},
        {"sizes past 2^64", "d", {file("a", UINT64_MAX), file("b", 90)}},
        {"a folder's total past 2^64", "d", {file("a", UINT64_MAX - 100), dir("sub")}},
        {"an ancestor's total past 2^64", "d", {file("a", UINT64_MAX - 500)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto tree = fixture();
        const NodeRef folder = c.folder.empty() ? tree->root() : at(*tree, c.folder);
        const std::string before = fingerprint(*tree);
        DirectoryListing listing{c.listing, c.complete};
        if (c.names.empty()) {
            EXPECT_THROW(tree->applyListing(listing, folder), EngineLimitError);
            EXPECT_EQ(fingerprint(*tree), before);
            continue;
        }
        (void)tree->applyListing(listing, folder);
        EXPECT_EQ(blockNames(*tree, folder), c.names);
        EXPECT_EQ(tree->size(tree->root()), c.rootSize);
        expectConsistent(*tree);
        // And the saved scan opens again.
        TreeArchive::Bytes stream;
        TreeArchive::write({{"/r", tree.get()}}, [&](std::span<const uint8_t> chunk) {
            stream.insert(stream.end(), chunk.begin(), chunk.end());
        });
        EXPECT_NO_THROW((void)TreeArchive::buildTree(
            TreeArchive::read(std::make_shared<const TreeArchive::Bytes>(stream))[0]));
    }
}
