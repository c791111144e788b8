/*
 * Tests the arena storage under FileTree. NodeRef packs an arena id and an index into one value,
 * and NodeFlags is a bit set. An Arena keeps node records in pages of nodesPerPage (8192) and name
 * bytes in separate pages. Short names can be interned per arena. Marks let an arena roll back,
 * and bulk filling writes straight into slots, optionally prefaulted on a thread. Shares are
 * copy-on-write snapshots that outlive the arena, including pages from a HugePagePool.
 */
#include "tree/Arena.h"
#include "tree/EngineLimitError.h"
#include "tree/HugePagePool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

using namespace hv;

// 62 << 26 is 0xF8000000, plus the 26-bit index 0x3FFFFFF gives 0xFBFFFFFF, so the arena id sits
// above the index. none() sorts after even this highest ref, and refs order by arena first.
TEST(NodeRef, PacksArenaAndIndexAndOrdersNoneLast) {
    const NodeRef top(62, 0x3FFFFFF);
    EXPECT_EQ(top.raw, 0xFBFFFFFFu);
    EXPECT_FALSE(top.isNone());
    EXPECT_NE(top, NodeRef::none());
    EXPECT_LT(top, NodeRef::none());
    EXPECT_LT(NodeRef(0, 5), NodeRef(1, 0));
    EXPECT_EQ(NodeRef(3, 7).arenaId(), 3u);
    EXPECT_EQ(NodeRef(3, 7).index(), 7u);
    EXPECT_TRUE(NodeRef().isNone());
    // The two equal NodeRef(1) values hash alike, so the set holds 2.
    std::unordered_set<NodeRef> set{NodeRef(1), NodeRef(1), NodeRef(2)};
    EXPECT_EQ(set.size(), 2u);
}

// From the raw values, directory is 0x01, partial 0x20 and removed 0x40; contains() needs every
// bit of its argument, so directory|removed fails before removed is inserted.
TEST(NodeFlags, SetOperations) {
    NodeFlags f{NodeFlags::directory, NodeFlags::partial};
    EXPECT_EQ(f.rawValue, 0x21);
    EXPECT_TRUE(f.contains(NodeFlags::directory));
    EXPECT_FALSE(f.contains(NodeFlags::directory | NodeFlags::removed));
    f.insert(NodeFlags::removed);
    f.remove(NodeFlags::partial);
    EXPECT_EQ(f.rawValue, 0x41);
    EXPECT_EQ((f - NodeFlags::directory).rawValue, 0x40);
}

// Ids 0 through 62 are accepted; 63 throws EngineLimitError from the constructor.
TEST(Arena, RefusesIdsAbove62) {
    EXPECT_NO_THROW(Arena(62));
    EXPECT_THROW(Arena(63), EngineLimitError);
}

// No page exists until the first node. The 8192nd node fills page one and the 8193rd lands at
// index 8192 on a second page.
TEST(Arena, NodePagesAreAllocatedOnDemand) {
    Arena arena(2);
    EXPECT_EQ(arena.allocatedNodePages(), 0u);
    NodeRef last;
    for (uint32_t i = 0; i < Arena::nodesPerPage + 1; ++i) {
        Node n;
        n.size = i;
        last = arena.appendNode(n);
        if (i == Arena::nodesPerPage - 1) {
            EXPECT_EQ(arena.allocatedNodePages(), 1u);
        }
    }
    EXPECT_EQ(last, NodeRef(2, 8192));
    EXPECT_EQ(arena.allocatedNodePages(), 2u);
    EXPECT_EQ(arena.node(8192).size, 8192u);
    EXPECT_EQ(arena.node(8191).size, 8191u);
}

// Names up to 96 bytes come back at the same offset on a second intern; from 97 bytes the bytes
// are stored again.
TEST(Arena, InterningSharesShortNamesOnly) {
    struct Case {
        size_t length;
        bool shared;
    } cases[] = {{1, true}, {10, true}, {96, true}, {97, false}, {300, false}};
    for (const Case& c : cases) {
        Arena arena(0);
        const std::string name(c.length, 'n');
        const uint32_t a = arena.internName(name);
        const uint32_t b = arena.internName(name);
        EXPECT_EQ(a == b, c.shared) << "length " << c.length;
        EXPECT_EQ(arena.name(b, uint16_t(c.length)), name);
    }
}

// An empty name returns the current end (3, after "abc") without storing bytes or creating the
// intern table.
TEST(Arena, EmptyNameTakesNoBytesAndIsNotInterned) {
    Arena arena(0);
    arena.appendName("abc");
    EXPECT_EQ(arena.internName(""), 3u);
    EXPECT_EQ(arena.nameEnd(), 3u);
    EXPECT_FALSE(arena.hasInternTable());
}

// Each arena has its own name bytes: a stores at 0, b at 3 after "xyz".
TEST(Arena, SameNameInTwoArenasIsStoredInEach) {
    Arena a(0), b(1);
    b.appendName("xyz");
    EXPECT_EQ(a.internName("0123456789"), 0u);
    EXPECT_EQ(b.internName("0123456789"), 3u);
}

// Name pages hold 262,144 bytes. A 50-byte name at 262,100 would cross, so it starts at 262,144
// and the 44 bytes in between stay unused. Chunks stay at or under 60,000 because no name may pass
// 65,535 bytes.
TEST(Arena, NameThatWouldCrossAPageStartsTheNext) {
    Arena arena(0);
    arena.appendName(std::string(60'000, 'a'));
    for (uint64_t used = 60'000; used < 262'100;) {
        const size_t n = std::min<uint64_t>(60'000, 262'100 - used);
        arena.appendName(std::string(n, 'b'));
        used += n;
    }
    ASSERT_EQ(arena.nameEnd(), 262'100u);
    const uint32_t o = arena.appendName(std::string(50, 'c'));
    EXPECT_EQ(o, 262'144u);
    EXPECT_EQ(arena.nameEnd(), 262'194u);
    EXPECT_EQ(arena.allocatedNamePages(), 2u);
    EXPECT_EQ(arena.name(o, 50), std::string(50, 'c'));
}

// 65,536 bytes throws and leaves the end at 3; 65,535 is the largest accepted length.
TEST(Arena, OverlongNameIsRefusedAndNothingChanges) {
    Arena arena(0);
    arena.appendName("abc");
    EXPECT_THROW(arena.appendName(std::string(65'536, 'x')), EngineLimitError);
    EXPECT_EQ(arena.nameEnd(), 3u);
    EXPECT_NO_THROW(arena.appendName(std::string(65'535, 'x')));
}

// The table starts at 16,384 slots and still holds 11,469 names; the 11,470th doubles it to
// 32,768.
TEST(Arena, InternTableGrowsAtSeventyPercentLoad) {
    Arena arena(0);
    arena.internName("first");
    EXPECT_EQ(arena.internCapacity(), 16'384u);
    for (int i = 1; i < 11'469; ++i)
        arena.internName("name-" + std::to_string(i));
    EXPECT_EQ(arena.internCount(), 11'469u);
    EXPECT_EQ(arena.internCapacity(), 16'384u);
    arena.internName("one more");
    EXPECT_EQ(arena.internCapacity(), 32'768u);
    EXPECT_EQ(arena.internCount(), 11'470u);
    // Every name is still found after the rehash.
    const uint64_t end = arena.nameEnd();
    for (int i = 1; i < 11'469; i += 997)
        arena.internName("name-" + std::to_string(i));
    arena.internName("first");
    EXPECT_EQ(arena.nameEnd(), end);
}

// Releasing drops the table and its capacity; the next intern builds a new table and stores the
// bytes again at a new offset.
TEST(Arena, ReleasedTableStartsAfreshOnTheNextIntern) {
    Arena arena(0);
    const uint32_t a = arena.internName("shared");
    arena.releaseInternTable();
    EXPECT_FALSE(arena.hasInternTable());
    EXPECT_EQ(arena.internCapacity(), 0u);
    EXPECT_NE(arena.internName("shared"), a);
}

// Rollback returns the node count and name end to the mark, and interned entries from before it
// still resolve.
TEST(Arena, RollbackForgetsNodesAndInternedNamesPastTheMark) {
    Arena arena(0);
    const uint32_t kept = arena.internName("kept");
    arena.appendNode(Node{});
    const Arena::Mark mark = arena.mark();
    arena.internName("dropped");
    arena.appendNode(Node{});
    arena.rollback(mark);
    EXPECT_EQ(arena.nodeCount(), 1u);
    EXPECT_EQ(arena.nameEnd(), mark.nameEnd);
    EXPECT_EQ(arena.internName("kept"), kept);
    // The dropped name's bytes will be overwritten; interning must not hand out its old offset for other
    // bytes.
    const uint32_t other = arena.internName("DROPPED");
    EXPECT_EQ(arena.name(other, 7), "DROPPED");
    const uint32_t again = arena.internName("dropped");
    EXPECT_EQ(arena.name(again, 7), "dropped");
}

// In bulk mode nodeSlots() hands out raw slots that the caller builds with placement new, and
// commitNodes(n) counts them. After endBulk, appendNode continues the same sequence, and each
// record and name is checked against its index.
TEST(Arena, BulkFillingKeepsEveryRecordAndNameApart) {
    // Records and names spread over several pages taken from 2 MiB groups (prefaulted on a thread, or at
    // once), then more appended one by one once bulk filling ends: nothing may overlap or move.
    for (const bool withThread : {true, false}) {
        Arena arena(1);
        Prefaulter prefaulter;
        arena.startBulk(withThread ? &prefaulter : nullptr);
        // 9 * 8192 + 5 records span ten node pages.
        const uint32_t bulk = 9 * Arena::nodesPerPage + 5; // more than one group of pages
        std::vector<uint32_t> offsets;
        for (uint32_t done = 0; done < bulk;) {
            const std::span<Node> slots = arena.nodeSlots();
            const uint32_t n = std::min<uint32_t>(uint32_t(slots.size()), bulk - done);
            for (uint32_t k = 0; k < n; ++k) {
                Node* made = new (&slots[k]) Node;
                made->size = done + k;
                offsets.push_back(
                    arena.appendName("name-" + std::to_string(done + k) + std::string(40, 'x')));
            }
            arena.commitNodes(n);
            done += n;
        }
        arena.endBulk();
        for (uint32_t i = 0; i < 1000; ++i) {
            Node n;
            n.size = bulk + i;
            arena.appendNode(n);
            offsets.push_back(arena.appendName("name-" + std::to_string(bulk + i) + std::string(40, 'x')));
        }
        ASSERT_EQ(arena.nodeCount(), bulk + 1000);
        for (uint32_t i = 0; i < arena.nodeCount(); ++i) {
            ASSERT_EQ(arena.node(i).size, i) << withThread;
            const std::string name = "name-" + std::to_string(i) + std::string(40, 'x');
            ASSERT_EQ(arena.name(offsets[i], uint16_t(name.size())), name) << withThread;
        }
    }
}

// A share keeps the records as they were: the arena writes to a copy of a held page, appends in place past
// the shared count, and the share outlives the arena, also when its pages came from a pool that only the
// arena held.
TEST(Arena, SharedRecordsStayAsTheyWereWhileTheArenaGoesOn) {
    for (const bool pooled : {false, true}) {
        SCOPED_TRACE(pooled ? "pages from a pool" : "pages of its own");
        auto arena = std::make_unique<Arena>(1);
        if (pooled) arena->takePagesFrom(std::make_shared<HugePagePool>());
        const uint32_t n = Arena::nodesPerPage + 10; // two pages
        for (uint32_t i = 0; i < n; ++i) {
            Node node;
            node.size = i;
            node.nameOffset = arena->appendName("n" + std::to_string(i));
            node.nameLength = uint16_t(1 + std::to_string(i).size());
            (void)arena->appendNode(node);
        }
        // The share fixes the records as they are now; writes through node() afterwards must not
        // reach it.
        Arena::Share share = arena->share();
        ASSERT_EQ(share.nodeCount(), n);
        // Node 3 is on a page the share holds, so the arena copies the page before writing.
        arena->node(3).size = 1000;                       // a held page: copied first
        arena->node(Arena::nodesPerPage + 1).size = 2000; // the other one
        // Node 4 is on the page already copied, so this write goes straight into the arena's copy.
        arena->node(4).size = 3000;                       // the copy is the arena's own now
        Node more;
        more.size = 77;
        (void)arena->appendNode(more); // past the shared count, in place
        (void)arena->appendName("later");

        EXPECT_EQ(arena->node(3).size, 1000u);
        EXPECT_EQ(arena->node(4).size, 3000u);
        EXPECT_EQ(arena->nodeCount(), n + 1);
        Arena::Share second = arena->share();
        EXPECT_EQ(second.node(3).size, 1000u);
        EXPECT_EQ(second.node(n).size, 77u);

        // Dropping the arena leaves the first share readable: sizes and names still match their
        // original indexes, even for pool pages.
        arena.reset();
        for (uint32_t i : {0u, 3u, 4u, Arena::nodesPerPage + 1, n - 1}) {
            EXPECT_EQ(share.node(i).size, i) << i;
            EXPECT_EQ(share.name(share.node(i).nameOffset, share.node(i).nameLength),
                      "n" + std::to_string(i));
        }
        EXPECT_EQ(second.node(Arena::nodesPerPage + 1).size, 2000u);
        Arena::Share moved = std::move(share);
        EXPECT_EQ(moved.node(5).size, 5u);
    }
}

// Once every share is gone, records are written in place again.
TEST(Arena, WritesInPlaceWhenNoShareIsLeft) {
    Arena arena(1);
    (void)arena.appendNode(Node{});
    const Node* before = &arena.node(0);
    { Arena::Share share = arena.share(); }
    EXPECT_EQ(&arena.node(0), before);
    Arena::Share share = arena.share();
    EXPECT_NE(&arena.node(0), before);
    EXPECT_EQ(&share.node(0), before);
}
