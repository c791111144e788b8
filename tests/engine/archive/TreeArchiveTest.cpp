#include "archive/TreeArchive.h"
#include "TestSupport.h"
#include "TreeFingerprint.h"
#include "scan/DirectoryReader.h"
#include "scan/DiskScanner.h"
#include "tree/EngineLimitError.h"
#include "tree/FileTree.h"
#include "tree/TreeWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <thread>

using namespace hv;
namespace fs = std::filesystem;
using hv::test::at;
using hv::test::buildTree;
using hv::test::fingerprint;
using hv::test::Spec;
using hv::test::TempDir;
using Kind = TreeArchive::ArchiveError::Kind;
using Bytes = TreeArchive::Bytes;

namespace {

Bytes streamOf(const std::vector<TreeArchive::Item>& items) {
    Bytes out;
    TreeArchive::write(
        items, [&](std::span<const uint8_t> chunk) { out.insert(out.end(), chunk.begin(), chunk.end()); });
    return out;
}

std::shared_ptr<const Bytes> shared(Bytes bytes) {
    return std::make_shared<const Bytes>(std::move(bytes));
}

std::vector<TreeArchive::Entry> readAll(const Bytes& bytes) {
    return TreeArchive::read(shared(bytes));
}

Kind errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const TreeArchive::ArchiveError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no ArchiveError";
    return Kind::malformed;
}

/// Hand-made streams for inputs our writer never produces.
struct Rec {
    std::string name;
    uint64_t size = 0;
    uint16_t flags = 0;
    uint32_t children = 0;
    uint32_t descendants = 0;
    uint64_t inode = 0;
};

template <typename T>
void put(Bytes& out, T v) {
    for (size_t i = 0; i < sizeof(T); ++i)
        out.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}

/// In the format before identities ("HVT1"), unless a `device` is given: then as written today, with the
/// device and each record's inode.
Bytes handStream(const std::string& path, const std::vector<Rec>& records,
                 std::optional<uint64_t> nodeCount = {}, std::optional<uint64_t> device = {}) {
    Bytes out{'H', 'V', 'T', uint8_t(device ? '2' : '1')};
    put<uint32_t>(out, 1);
    put<uint32_t>(out, uint32_t(path.size()));
    out.insert(out.end(), path.begin(), path.end());
    if (device) put<uint64_t>(out, *device);
    put<uint64_t>(out, nodeCount.value_or(records.size()));
    for (const Rec& r : records) {
        put<uint16_t>(out, uint16_t(r.name.size()));
        out.insert(out.end(), r.name.begin(), r.name.end());
        put<uint64_t>(out, r.size);
        put<uint16_t>(out, r.flags);
        put<uint32_t>(out, r.children);
        put<uint32_t>(out, r.descendants);
        if (device) put<uint64_t>(out, r.inode);
    }
    return out;
}

/// Written nodes breadth-first as "path size flags descendants" (without the `ignored` flags), skipping
/// removed subtrees.
std::vector<std::string> visibleNodes(const FileTree& tree, NodeFlags ignored = {}) {
    std::vector<std::string> out;
    std::vector<NodeRef> queue{tree.root()};
    for (size_t i = 0; i < queue.size(); ++i) {
        const NodeRef r = queue[i];
        out.push_back(tree.pathBytes(r) + " " + std::to_string(tree.size(r)) + " " +
                      std::to_string((tree.flags(r) - ignored).rawValue) + " " +
                      std::to_string(tree.descendantCount(r)));
        for (NodeRef c : tree.children(r))
            if (!tree.flags(c).contains(NodeFlags::removed)) queue.push_back(c);
    }
    return out;
}

/// A root with 40 files, the first and the last named alike (a block checked by hashing, not pairwise).
std::vector<Rec> largeBlockWithTwins() {
    std::vector<Rec> records{{"r", 40, NodeFlags::directory.rawValue, 40, 40}};
    for (int i = 0; i < 40; ++i)
        records.push_back({"f" + std::to_string(i % 39), 1});
    return records;
}

/// "dup" is another link of "src/main.c", which counts their object; both are marked linked, as a scan
/// marks them.
std::unique_ptr<FileTree> sampleTree() {
    auto tree = buildTree(
        "/data", Spec::dir("data", {
                                       Spec::dir("src", {Spec::file("main.c", 300, NodeFlags::linked),
                                                         Spec::file("util.h", 40),
                                                         Spec::file("link", 0, NodeFlags::symlink)}),
                                       Spec::dir("locked", {}, NodeFlags::restricted),
                                       Spec::file("dup", 0, NodeFlags::hardLinkDuplicate | NodeFlags::linked),
                                       Spec::dir("half", {Spec::file("a", 7)}, NodeFlags::partial),
                                       Spec::dir("mnt", {}, NodeFlags::mountPoint | NodeFlags::otherVolume),
                                       Spec::file("caf\xC3\xA9-\xFF", 2),
                                   }));
    TreeWriter(*tree).record(at(*tree, "dup")).inode = tree->record(at(*tree, "src/main.c")).inode;
    return tree;
}

} // namespace

TEST(TreeArchive, ExactBytesOfSmallStreams) {
    EXPECT_EQ(streamOf({}), (Bytes{'H', 'V', 'T', '2', 0, 0, 0, 0}));
    EXPECT_TRUE(readAll(streamOf({})).empty());

    // The test trees record device 1 and inodes counted up in breadth-first order. The root record says the
    // entry's linked files are marked (0x100).
    auto tree = buildTree("/r", Spec::dir("r", {Spec::file("f", 0x0102030405060708ull)}));
    const uint64_t inode = tree->record(tree->root()).inode;
    const Bytes expected = handStream(
        "/r",
        {{"r", 0x0102030405060708ull, 0x101, 1, 1, inode}, {"f", 0x0102030405060708ull, 0, 0, 0, inode + 1}},
        {}, 1);
    EXPECT_EQ(streamOf({{"/r", tree.get()}}), expected);
    // Spot-check the little-endian layout of the second record: nameLength, name, size.
    EXPECT_EQ(expected.size(), 8u + 4 + 2 + 8 + 8 + (28 + 1) * 2);
    const size_t second = 8 + 4 + 2 + 8 + 8 + 29;
    EXPECT_EQ(expected[second], 1);
    EXPECT_EQ(expected[second + 2], 'f');
    EXPECT_EQ(expected[second + 3], 0x08);

    auto bare = buildTree("/e", Spec::dir("e", {}));
    const auto entries = readAll(streamOf({{"/e", bare.get()}}));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].nodeCount, 1u);
}

TEST(TreeArchive, RoundTripKeepsPathsSizesFlagsAndOrderWithoutRemovedNodes) {
    auto tree = sampleTree();
    tree->remove(at(*tree, "src/util.h"));
    tree->remove(at(*tree, "half")); // a whole subtree
    const std::vector<std::string> before = visibleNodes(*tree);

    const Bytes stream = streamOf({{"/data", tree.get()}, {"/second", tree.get()}});
    const auto entries = readAll(stream);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].pathBytes, "/data");
    EXPECT_EQ(entries[1].pathBytes, "/second");
    EXPECT_EQ(entries[0].nodeCount, before.size());

    auto back = TreeArchive::buildTree(entries[0]);
    EXPECT_EQ(back->rootPathBytes(), "/data");
    // The rebuilt root is a plain folder; everything else comes back as written, descendant counts included.
    EXPECT_EQ(back->flags(back->root()), NodeFlags::directory);
    EXPECT_EQ(visibleNodes(*back), before);
    EXPECT_EQ(back->descendantCount(back->root()), before.size() - 1);
    EXPECT_FALSE(back->lookup({"half"}).has_value());
    EXPECT_TRUE(back->lookup({"src", "main.c"}).has_value());
    EXPECT_FALSE(back->lookup({"src", "util.h"}).has_value());
    EXPECT_EQ(back->liveNodeCount(), int64_t(before.size() - 1));
    EXPECT_EQ(TreeWriter(*back).arena(0).nodeCount(), 1u);
}

TEST(TreeArchive, IdentitiesRoundTripAndOlderStreamsLoadWithoutThem) {
    auto tree = sampleTree();
    const auto back = TreeArchive::buildTree(readAll(streamOf({{"/data", tree.get()}}))[0]);
    EXPECT_EQ(back->device(), tree->device());
    for (const char* path : {"src", "src/main.c", "dup", "mnt"})
        EXPECT_EQ(back->identity(at(*back, path)), tree->identity(at(*tree, path))) << path;
    EXPECT_EQ(back->identity(back->root()), tree->identity(tree->root()));

    // Grafted below a tree of another device, the entry's inodes mean nothing there.
    auto other = buildTree("/data", Spec::dir("data", {Spec::dir("src", {})}));
    TreeWriter(*other).setDevice(7);
    TreeArchive::graft(readAll(streamOf({{"/data/src", tree.get()}}))[0], *other, at(*other, "src"));
    EXPECT_FALSE(other->identity(at(*other, "src/src/main.c")).has_value());

    // The format before identities: the same tree, nothing identified.
    const Bytes legacy = handStream("/r", {{"r", 7, NodeFlags::directory.rawValue, 1, 1}, {"f", 7}});
    const auto old = TreeArchive::buildTree(readAll(legacy)[0]);
    EXPECT_EQ(visibleNodes(*old), (std::vector<std::string>{"/r 7 1 1", "/r/f 7 0 0"}));
    EXPECT_EQ(old->device(), 0u);
    EXPECT_FALSE(old->identity(at(*old, "f")).has_value());
    size_t pulled = 0;
    const auto pulledOld = TreeArchive::readTree(
        [&](uint8_t* into, size_t capacity) {
            const size_t n = std::min(capacity, legacy.size() - pulled);
            std::copy_n(legacy.begin() + std::ptrdiff_t(pulled), n, into);
            pulled += n;
            return n;
        },
        1 << 20);
    EXPECT_EQ(visibleNodes(*pulledOld), visibleNodes(*old));
}

// An archive whose links of one object do not add up is settled by the load: two that count (written by a
// scan that met them at different link counts) leave the first counting, with totals and block orders made
// again; none that counts (the counted one emptied from the Waste bin), even a lone duplicate, makes the
// first count, with the bytes the archive gives it. A refresh that lists it with one link or several, and a
// save, count it once. Alike whether the archive marks its linked files or is older and does not.
TEST(TreeArchive, LinkMarksThatDoNotAddUpAreSettledByTheLoad) {
    constexpr uint64_t device = 0x803, inode = 77, mib = 1 << 20;
    const uint16_t folder = NodeFlags::directory.rawValue, duplicate = NodeFlags::hardLinkDuplicate.rawValue;
    const auto listed = [&](const char* name, uint32_t links) {
        DirectoryEntry e{name, false, false, false, mib};
        e.device = device;
        e.inode = inode;
        e.linkCount = links;
        return DirectoryListing{{e}, true};
    };
    const struct {
        const char* what;
        std::vector<Rec> records;
        uint32_t links;
        uint64_t loaded = mib;   ///< the root's total once loaded
        uint64_t counting = mib; ///< the bytes x0/a, the link that counts, holds once loaded
    } cases[] = {
        {"two links",
         {{"r", 2 * mib, folder, 2, 4, 1},
          {"x0", mib, folder, 1, 1, 2},
          {"x199", mib, folder, 1, 1, 3},
          {"a", mib, 0, 0, 0, inode},
          {"b", mib, 0, 0, 0, inode}},
         2},
        {"and a duplicate",
         {{"r", 2 * mib, folder, 2, 5, 1},
          {"x0", mib, folder, 1, 1, 2},
          {"x199", mib, folder, 2, 2, 3},
          {"a", mib, 0, 0, 0, inode},
          {"b", mib, 0, 0, 0, inode},
          {"c", 0, duplicate, 0, 0, inode}},
         3},
        {"in one folder, the second larger",
         {{"r", 3 * mib, folder, 1, 4, 1},
          {"x0", 3 * mib, folder, 3, 3, 2},
          {"b", mib, 0, 0, 0, 5},
          {"a", mib, 0, 0, 0, inode},
          {"c", mib, 0, 0, 0, inode}},
         2,
         2 * mib},
        {"every link a duplicate",
         {{"r", 0, folder, 2, 4, 1},
          {"x0", 0, folder, 1, 1, 2},
          {"x199", 0, folder, 1, 1, 3},
          {"a", 0, duplicate, 0, 0, inode},
          {"b", 0, duplicate, 0, 0, inode}},
         2,
         0,
         0},
        {"a lone duplicate, listed alone",
         {{"r", 0, folder, 1, 2, 1}, {"x0", 0, folder, 1, 1, 2}, {"a", 0, duplicate, 0, 0, inode}},
         1,
         0,
         0},
        {"a lone duplicate, listed with another link outside",
         {{"r", 0, folder, 1, 2, 1}, {"x0", 0, folder, 1, 1, 2}, {"a", 0, duplicate, 0, 0, inode}},
         2,
         0,
         0},
    };
    for (const bool marked : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (marked ? ", marked" : ""));
            std::vector<Rec> records = c.records;
            if (marked)
                for (Rec& r : records)
                    if (&r == &records[0] || r.inode == inode) r.flags |= NodeFlags::linked.rawValue;
            const auto tree = TreeArchive::buildTree(readAll(handStream("/r", records, {}, device))[0]);
            EXPECT_EQ(tree->size(tree->root()), c.loaded);
            EXPECT_EQ(tree->size(at(*tree, "x0/a")), c.counting);
            int counted = 0;
            for (const char* link : {"x0/a", "x0/b", "x0/c", "x199/b", "x199/c"})
                if (const auto ref = hv::test::findNode(*tree, link);
                    ref && tree->record(*ref).inode == inode)
                    counted += !tree->flags(*ref).contains(NodeFlags::hardLinkDuplicate);
            EXPECT_EQ(counted, 1);
            hv::test::expectConsistent(*tree);
            const Bytes stream = handStream("/r", records, {}, device);
            const auto pulled = TreeArchive::readTree(
                [&, offset = size_t(0)](uint8_t* into, size_t capacity) mutable {
                    const size_t n = std::min(capacity, stream.size() - offset);
                    std::copy_n(stream.begin() + std::ptrdiff_t(offset), n, into);
                    offset += n;
                    return n;
                },
                stream.size());
            EXPECT_EQ(pulled->size(pulled->root()), c.loaded);
            tree->applyListing(listed("a", c.links), at(*tree, "x0"));
            EXPECT_EQ(tree->size(tree->root()), mib);
            hv::test::expectConsistent(*tree);

            const auto back = TreeArchive::buildTree(readAll(streamOf({{"/r", tree.get()}}))[0]);
            EXPECT_EQ(back->size(back->root()), mib);
            back->applyListing(listed("a", c.links), at(*back, "x0"));
            EXPECT_EQ(back->size(back->root()), mib);
        }
}

// A real save holds a lone duplicate when the link that counted its object was emptied from the Waste bin
// (gone from disk, left out of the save) before the other link's folder was read again. The reopened scan
// counts the file, and a refresh that lists it, with that one link or with a new one made beside it, counts
// what a fresh scan counts.
TEST(TreeArchive, AFileWhoseCountedLinkWasEmptiedCountsOnceReopened) {
    for (const bool linkedAgain : {false, true}) {
        SCOPED_TRACE(linkedAgain ? "linked again" : "one link left");
        TempDir tmp;
        tmp.write("a/f", 1 << 20);
        tmp.mkdir("b");
        fs::create_hard_link(tmp.path() / "a/f", tmp.path() / "b/g");
        const std::string root = tmp.path().string();
        const auto tree = DiskScanner(root, ScanOptions()).run();
        const NodeRef f = at(*tree, "a/f");
        const bool fCounts = !tree->flags(f).contains(NodeFlags::hardLinkDuplicate);
        const NodeRef counted = fCounts ? f : at(*tree, "b/g");
        const std::string folder = fCounts ? "b" : "a", left = fCounts ? "b/g" : "a/f";
        tree->remove(counted);
        fs::remove(tree->pathBytes(counted));

        const auto back = TreeArchive::buildTree(readAll(streamOf({{root, tree.get()}}))[0]);
        EXPECT_FALSE(back->flags(at(*back, left)).contains(NodeFlags::hardLinkDuplicate));
        if (linkedAgain) fs::create_hard_link(tmp.path() / left, tmp.path() / (left + "2"));
        back->applyListing(*DirectoryReader::list(root + "/" + folder, false), at(*back, folder));
        const auto fresh = DiskScanner(root, ScanOptions()).run();
        EXPECT_EQ(back->size(back->root()), fresh->size(fresh->root()));
        EXPECT_GE(back->size(back->root()), uint64_t(1) << 20);
        hv::test::expectConsistent(*back);
    }
}

namespace {

/// The stream with the `linked` bit cleared in the records `strip` picks (given a record's place in its entry
/// and its flags): in all of them by default, as written before files were marked.
Bytes withoutLinkMarks(Bytes stream, const std::function<bool(uint64_t, NodeFlags)>& strip = {}) {
    size_t at = 4;
    const auto take = [&](size_t bytes) {
        uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i)
            v |= uint64_t(stream.at(at + i)) << (8 * i);
        at += bytes;
        return v;
    };
    for (uint64_t entries = take(4); entries > 0; --entries) {
        at += take(4) + 8; // the path, then the device
        const uint64_t nodes = take(8);
        for (uint64_t k = 0; k < nodes; ++k) {
            const size_t nameLength = take(2);
            uint8_t* flags = &stream.at(at + nameLength + 8);
            if (!strip || strip(k, NodeFlags(uint16_t(flags[0] | flags[1] << 8))))
                flags[1] &= uint8_t(~(NodeFlags::linked.rawValue >> 8));
            at += nameLength + TreeArchive::recordFixedBytes - 2;
        }
    }
    return stream;
}

} // namespace

// A scan's archive marks the files that share an object, so that its reader looks at those alone; an older
// archive does not, and its reader finds them among all the files; a damaged one has lost the marks of the
// links that count, so its reader finds only duplicates of those objects. All load to the same totals and the
// same record of links: the refreshes that follow (the link that counted removed, then a new link made) count
// what a fresh scan counts, alike in all.
TEST(TreeArchive, MarkedAndOlderArchivesLoadToTheSameLinks) {
    const struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>>
            links; ///< (new link, of), below the temporary folder
    } layouts[] = {
        {"two folders", {{"r/b/g", "r/a/f"}}},
        {"three links, two in one folder", {{"r/a/f2", "r/a/f"}, {"r/b/g", "r/a/f"}}},
        {"a link outside the scan", {{"out/h", "r/a/f"}}},
        {"two objects", {{"r/b/g", "r/a/f"}, {"r/a/k", "r/b/other"}}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.what);
        TempDir tmp;
        tmp.write("r/a/f", 1 << 20);
        tmp.write("r/b/other", 3 * 4096);
        tmp.mkdir("r/c");
        tmp.mkdir("out");
        for (const auto& [link, of] : layout.links)
            fs::create_hard_link(tmp.path() / of, tmp.path() / link);
        const std::string root = (tmp.path() / "r").string();
        const auto scanned = DiskScanner(root, ScanOptions()).run();
        const Bytes marked = streamOf({{root, scanned.get()}});
        const Bytes older = withoutLinkMarks(marked);
        ASSERT_NE(marked, older);
        const Bytes damaged = withoutLinkMarks(marked, [](uint64_t k, NodeFlags flags) {
            return k > 0 && !flags.contains(NodeFlags::hardLinkDuplicate);
        });
        const std::unique_ptr<FileTree> trees[] = {TreeArchive::buildTree(readAll(marked)[0]),
                                                   TreeArchive::buildTree(readAll(older)[0]),
                                                   TreeArchive::buildTree(readAll(damaged)[0])};
        const auto expectAlike = [&](const FileTree& fresh) {
            for (const auto& tree : trees) {
                EXPECT_EQ(visibleNodes(*trees[0], NodeFlags::linked), visibleNodes(*tree, NodeFlags::linked));
                EXPECT_EQ(tree->size(tree->root()), fresh.size(fresh.root()));
                hv::test::expectConsistent(*tree);
            }
        };
        expectAlike(*scanned);

        const auto refresh = [&](const std::string& folder) {
            for (const auto& tree : trees)
                tree->applyListing(*DirectoryReader::list(root + "/" + folder, false), at(*tree, folder));
        };
        // The link of "a/f"'s object that counts goes; a new link of another is made.
        std::vector<std::string> ofF{"r/a/f"};
        for (const auto& [link, of] : layout.links)
            if (std::string_view(of) == "r/a/f") ofF.emplace_back(link);
        const auto counts = [&](const std::string& link) {
            const auto ref = hv::test::findNode(*trees[0], link.substr(2));
            return link.starts_with("r/") && ref &&
                   !trees[0]->flags(*ref).contains(NodeFlags::hardLinkDuplicate);
        };
        const auto counting = std::find_if(ofF.begin(), ofF.end(), counts);
        ASSERT_NE(counting, ofF.end());
        fs::remove(tmp.path() / *counting);
        refresh(counting->substr(2, counting->find('/', 2) - 2));
        expectAlike(*DiskScanner(root, ScanOptions()).run());
        fs::create_hard_link(tmp.path() / ofF[counting == ofF.begin() ? 1 : 0], tmp.path() / "r/c/new");
        refresh("c");
        expectAlike(*DiskScanner(root, ScanOptions()).run());
    }
}

// The quick administrator rescan grafts a folder scanned alone. A file there whose object the tree already
// counts through another link counts once, across the seam, as a fresh scan of the whole counts it: whether
// the folder was read before (its children replaced) or is empty (restricted), however the links lie, and
// at the bytes the graft read when the file grew since the tree read it (through either link).
TEST(TreeArchiveGraft, LinksCountOnceAcrossTheSeam) {
    const struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> links; ///< (new link, of) beside "a/f"
    } layouts[] = {
        {"the folder holds the other link", {{"b/g", "a/f"}}},
        {"the folder holds two of three", {{"b/g", "a/f"}, {"b/h", "a/f"}}},
        {"the tree holds two of three", {{"a/f2", "a/f"}, {"b/g", "a/f"}}},
        {"the folder and another folder", {{"b/g", "a/f"}, {"c/k", "a/f"}}},
    };
    for (const auto& layout : layouts) {
        for (const auto& [emptied, grownThrough] :
             {std::pair(false, ""), std::pair(true, ""), std::pair(false, "a/f"), std::pair(true, "a/f"),
              std::pair(false, "b/g"), std::pair(true, "b/g")}) {
            SCOPED_TRACE(std::string(layout.what) + (emptied ? ", folder empty" : ", folder read before") +
                         (*grownThrough ? std::string(", grown through ") + grownThrough : ""));
            TempDir tmp;
            tmp.write("a/f", 1 << 20);
            tmp.write("b/other", 4096);
            tmp.mkdir("c");
            for (const auto& [link, of] : layout.links)
                fs::create_hard_link(tmp.path() / of, tmp.path() / link);
            const std::string root = tmp.path().string();
            const auto fresh = DiskScanner(root, ScanOptions()).run();
            // The tree the rescan grafts into is a reopened scan.
            const auto tree = TreeArchive::buildTree(readAll(streamOf({{root, fresh.get()}}))[0]);
            if (emptied) tree->applyListing(DirectoryListing{{}, true}, at(*tree, "b"));
            if (*grownThrough)
                std::ofstream(tmp.path() / grownThrough, std::ios::app) << std::string(1 << 20, 'g');
            const std::unique_ptr<FileTree> now = DiskScanner(root, ScanOptions()).run();
            const auto alone = DiskScanner(root + "/b", ScanOptions()).run();
            TreeArchive::graft(readAll(streamOf({{root + "/b", alone.get()}}))[0], *tree, at(*tree, "b"));
            EXPECT_EQ(tree->size(tree->root()), now->size(now->root()));
            hv::test::expectConsistent(*tree);
            // Saved and reopened, it counts the same.
            const auto back = TreeArchive::buildTree(readAll(streamOf({{root, tree.get()}}))[0]);
            EXPECT_EQ(back->size(back->root()), now->size(now->root()));
            // The record of links follows the seam: the tree's own link emptied, the grafted one counts.
            tree->applyListing(*DirectoryReader::list(root + "/a", false), at(*tree, "a"));
            EXPECT_EQ(tree->size(tree->root()), now->size(now->root()));
            fs::remove(tmp.path() / "a/f");
            tree->applyListing(*DirectoryReader::list(root + "/a", false), at(*tree, "a"));
            const auto after = DiskScanner(root, ScanOptions()).run();
            EXPECT_EQ(tree->size(tree->root()), after->size(after->root()));
        }
    }
}

// Emptying the Waste bin takes the link a file counted by off the disk (deleted, or moved to the Trash):
// another link of it left in the tree counts it then, as a fresh scan does, whether the link went alone or
// with its folder, in a scanned tree or a reopened one, and so does the save.
TEST(TreeArchive, ALinkEmptiedFromTheBinPassesTheCountOn) {
    for (const bool reopened : {false, true}) {
        for (const bool withFolder : {false, true}) {
            SCOPED_TRACE(std::string(reopened ? "reopened" : "scanned") + (withFolder ? ", its folder" : ""));
            TempDir tmp;
            tmp.write("a/f", 1 << 20);
            tmp.write("b/other", 4096);
            fs::create_hard_link(tmp.path() / "a/f", tmp.path() / "b/g");
            const std::string root = tmp.path().string();
            std::shared_ptr<FileTree> tree = DiskScanner(root, ScanOptions()).run();
            if (reopened) tree = TreeArchive::buildTree(readAll(streamOf({{root, tree.get()}}))[0]);
            const std::string counted =
                tree->flags(at(*tree, "a/f")).contains(NodeFlags::hardLinkDuplicate) ? "b/g" : "a/f";
            const std::string gone = withFolder ? counted.substr(0, 1) : counted;
            tree->remove(at(*tree, gone));
            fs::remove_all(tmp.path() / gone);
            tree->leftDisk(at(*tree, gone));
            const auto now = DiskScanner(root, ScanOptions()).run();
            EXPECT_EQ(tree->size(tree->root()), now->size(now->root()));
            const auto back = TreeArchive::buildTree(readAll(streamOf({{root, tree.get()}}))[0]);
            EXPECT_EQ(back->size(back->root()), now->size(now->root()));
        }
    }
}

// The same mend while a save's snapshot holds the tree: the sweep that finds the object's links reads every
// record, and copies none but the page of the link it changes.
TEST(TreeArchive, SettlingLinksUnderASnapshotCopiesOnlyThePageItChanges) {
    constexpr uint64_t device = 0x803, inode = 77, mib = 1 << 20;
    constexpr uint32_t filler = 9'000; // past the first record page
    const uint16_t folder = NodeFlags::directory.rawValue;
    std::vector<Rec> records{{"r", 2 * mib + filler, folder, 3, 5 + filler, 1},
                             {"x0", mib, folder, 1, 1, 2},
                             {"x199", mib, folder, 1, 1, 3},
                             {"fill", filler, folder, filler, filler, 4},
                             {"a", mib, 0, 0, 0, inode},
                             {"b", mib, 0, 0, 0, inode}};
    for (uint32_t i = 0; i < filler; ++i)
        records.push_back({"f" + std::to_string(i), 1, 0, 0, 0, 1000 + i});
    const auto tree = TreeArchive::buildTree(readAll(handStream("/r", records, {}, device))[0]);
    const NodeRef far = at(*tree, "fill/f" + std::to_string(filler - 1));
    const Node* before = &tree->record(far);

    const TreeArchive::Snapshot snapshot({{"/r", tree.get()}});
    DirectoryEntry e{"a", false, false, false, mib};
    e.device = device;
    e.inode = inode;
    e.linkCount = 2;
    tree->applyListing(DirectoryListing{{e}, true}, at(*tree, "x0"));
    EXPECT_EQ(tree->size(tree->root()), mib + filler);
    EXPECT_EQ(&tree->record(far), before);
}

TEST(TreeArchive, RemovedRootIsWrittenWithTheBitClear) {
    auto tree = buildTree("/r", Spec::dir("r", {Spec::file("f", 5)}));
    tree->remove(tree->root());
    const Bytes stream = streamOf({{"/r", tree.get()}});
    const size_t flagsAt = 8 + 4 + 2 + 8 + 8 + 2 + 1 + 8;
    EXPECT_EQ(stream[flagsAt], NodeFlags::directory.rawValue);
    EXPECT_EQ(readAll(stream)[0].nodeCount, 2u);
}

TEST(TreeArchive, RootNamesFollowTheEntryPath) {
    const struct {
        std::string path, name;
    } cases[] = {{"/", "/"}, {"/home/ann/", "ann"}, {"/home/ann", "ann"}, {"rel", "rel"}, {"//", "/"}};
    auto tree = buildTree("/x", Spec::dir("x", {Spec::file("f", 1)}));
    for (const auto& c : cases) {
        auto back = TreeArchive::buildTree(readAll(streamOf({{c.path, tree.get()}}))[0]);
        EXPECT_EQ(back->nameBytes(back->root()), c.name) << c.path;
        EXPECT_EQ(back->rootPathBytes(), c.path);
    }
}

TEST(TreeArchive, ChunksAreAtLeastOneMiBButTheLast) {
    // Small stream: one chunk, at the end.
    auto small = sampleTree();
    std::vector<size_t> sizes;
    TreeArchive::write({{"/data", small.get()}},
                       [&](std::span<const uint8_t> c) { sizes.push_back(c.size()); });
    EXPECT_EQ(sizes.size(), 1u);

    // The last record fills the buffer to exactly 1 MiB: it goes out after that record, then an empty chunk.
    // Header, path "/p", device, node count and root record take 59 bytes; 15 longest names and one shorter
    // fill it.
    std::vector<Spec> longNames;
    for (char c = 'a'; c < 'a' + 15; ++c)
        longNames.push_back(Spec::file(std::string(Arena::maxNameLength, c), 1));
    longNames.push_back(Spec::file(
        std::string(TreeArchive::chunkBytes - 59 - 15 * (28 + Arena::maxNameLength) - 28, 'z'), 1));
    auto one = buildTree("/p", Spec::dir("p", std::move(longNames)));
    sizes.clear();
    TreeArchive::write({{"/p", one.get()}}, [&](std::span<const uint8_t> c) { sizes.push_back(c.size()); });
    EXPECT_EQ(sizes, (std::vector<size_t>{TreeArchive::chunkBytes, 0}));

    // A larger tree: every chunk but the last holds at least 1 MiB; the file writer gives the same bytes.
    std::vector<Spec> files;
    for (int i = 0; i < 60'000; ++i)
        files.push_back(Spec::file("file-" + std::to_string(i), uint64_t(i)));
    auto big = buildTree("/big", Spec::dir("big", std::move(files)));
    Bytes joined;
    sizes.clear();
    TreeArchive::write({{"/big", big.get()}}, [&](std::span<const uint8_t> c) {
        sizes.push_back(c.size());
        joined.insert(joined.end(), c.begin(), c.end());
    });
    ASSERT_GE(sizes.size(), 2u);
    for (size_t i = 0; i + 1 < sizes.size(); ++i)
        EXPECT_GE(sizes[i], TreeArchive::chunkBytes);
    EXPECT_EQ(joined.size(), TreeArchive::Snapshot({{"/big", big.get()}}).streamSize());

    test::TempDir dir;
    const auto file = dir.path() / "out.hvt";
    TreeArchive::write({{"/big", big.get()}}, file);
    std::ifstream in(file, std::ios::binary);
    const Bytes onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, joined);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TreeArchive, SinkErrorStopsTheWriterAtOnce) {
    std::vector<Spec> files;
    for (int i = 0; i < 120'000; ++i)
        files.push_back(Spec::file("file-" + std::to_string(i), 1));
    auto big = buildTree("/big", Spec::dir("big", std::move(files)));
    int calls = 0;
    EXPECT_THROW(TreeArchive::write({{"/big", big.get()}},
                                    [&](std::span<const uint8_t>) {
                                        ++calls;
                                        throw std::runtime_error("disk full");
                                    }),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
}

TEST(TreeArchive, ReaderFramingErrors) {
    const struct {
        Bytes bytes;
        Kind kind;
    } cases[] = {
        {{}, Kind::truncated},
        {{'H', 'V'}, Kind::truncated},
        {{'H', 'V', 'T', '3', 0, 0, 0, 0}, Kind::badMagic},
        {{'h', 'v', 't', '1'}, Kind::badMagic},
        {{'H', 'V', 'T', '1'}, Kind::truncated},
        {{'H', 'V', 'T', '1', 0, 0, 0}, Kind::truncated},
        {{'H', 'V', 'T', '1', 1, 0, 0, 0}, Kind::truncated},
        // A huge node count with nothing behind it.
        {handStream("/x", {}, UINT64_MAX), Kind::truncated},
        // Entry paths name a folder the system can open.
        {handStream("", {{"r"}}), Kind::malformed},
        {handStream(std::string("/a\0b", 4), {{"r"}}), Kind::malformed},
        {handStream("/" + std::string(TreeArchive::maxPathBytes, 'p'), {{"r"}}), Kind::malformed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { (void)readAll(c.bytes); }), c.kind) << c.bytes.size() << " bytes";
    EXPECT_EQ(errorOf([] { (void)TreeArchive::read(nullptr); }), Kind::truncated);
    EXPECT_NO_THROW(readAll(handStream("/" + std::string(TreeArchive::maxPathBytes - 1, 'p'), {{"r"}})));
}

TEST(TreeArchive, PulledLengthsAndCountsAreCheckedBeforeAllocating) {
    // 27 bytes that announced a path of 4 GiB - 1 bytes: the reader allocated it before reading on.
    Bytes hugePath{'H', 'V', 'T', '1', 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    hugePath.resize(27, 'p');
    Bytes hugeCount = handStream("/x", {{"r"}}, uint64_t(1) << 40);
    const struct {
        const char* what;
        const Bytes& bytes;
        Kind kind;
    } cases[] = {
        {"path length", hugePath, Kind::malformed},
        {"node count", hugeCount, Kind::tooLarge},
    };
    for (const auto& c : cases) {
        size_t at = 0;
        auto pull = [&](uint8_t* into, size_t capacity) {
            const size_t n = std::min(capacity, c.bytes.size() - at);
            std::copy_n(c.bytes.begin() + std::ptrdiff_t(at), n, into);
            at += n;
            return n;
        };
        EXPECT_EQ(errorOf([&] { (void)TreeArchive::readTree(pull, uint64_t(4) << 30); }), c.kind) << c.what;
    }
}

TEST(TreeArchive, EveryPrefixOfAValidStreamIsTruncated) {
    auto tree = sampleTree();
    const Bytes stream = streamOf({{"/data", tree.get()}, {"/d2", tree.get()}});
    for (size_t n = 0; n < stream.size(); ++n) {
        const Bytes prefix(stream.begin(), stream.begin() + std::ptrdiff_t(n));
        EXPECT_EQ(errorOf([&] { (void)readAll(prefix); }), Kind::truncated) << n;
    }
}

// A stream ends with its last entry: whatever follows (a second stream, garbage another writer put into the
// helper's pipe) is refused by every reader, not dropped.
TEST(TreeArchive, BytesAfterTheLastEntryAreRefused) {
    auto tree = sampleTree();
    const Bytes stream = streamOf({{"/data", tree.get()}, {"/d2", tree.get()}});
    const struct {
        const char* what;
        Bytes after;
    } cases[] = {
        {"one byte", {0}},
        {"garbage", Bytes(100 * 1024, 0x5A)},
        {"another stream", streamOf({{"/x", tree.get()}})},
    };
    for (const auto& c : cases) {
        Bytes longer = stream;
        longer.insert(longer.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(errorOf([&] { (void)readAll(longer); }), Kind::malformed) << c.what;
        for (const bool readAhead : {false, true}) {
            size_t at = 0;
            auto pull = [&](uint8_t* into, size_t capacity) {
                const size_t n = std::min({capacity, longer.size() - at, size_t(4096)});
                std::copy_n(longer.begin() + std::ptrdiff_t(at), n, into);
                at += n;
                return n;
            };
            EXPECT_EQ(errorOf([&] { (void)TreeArchive::readTree(pull, UINT64_MAX, readAhead); }),
                      Kind::malformed)
                << c.what << (readAhead ? ", read ahead" : "");
        }
    }
    EXPECT_EQ(readAll(stream).size(), 2u);
}

TEST(TreeArchive, PathBytesAreKeptAndShownWithReplacements) {
    auto tree = buildTree("/x", Spec::dir("x", {}));
    const auto entries = readAll(streamOf({{"/caf\xFF", tree.get()}}));
    EXPECT_EQ(entries[0].pathBytes, "/caf\xFF");
    EXPECT_EQ(entries[0].path(), "/caf\xEF\xBF\xBD");
    EXPECT_EQ(TreeArchive::buildTree(entries[0])->rootPathBytes(), "/caf\xFF");
}

TEST(TreeArchiveGraft, MalformedEntriesAreRefusedAndLeaveTheTreeUnchanged) {
    const uint16_t dir = NodeFlags::directory.rawValue;
    const struct {
        const char* what;
        std::vector<Rec> records;
        std::optional<uint64_t> nodeCount;
    } cases[] = {
        {"empty name", {{"r", 1, dir, 1, 1}, {"", 1}}, {}},
        {"dot", {{"r", 1, dir, 1, 1}, {".", 1}}, {}},
        {"dot dot", {{"r", 1, dir, 1, 1}, {"..", 1}}, {}},
        {"slash", {{"r", 1, dir, 1, 1}, {"a/b", 1}}, {}},
        {"nul", {{"r", 1, dir, 1, 1}, {std::string("a\0b", 3), 1}}, {}},
        {"deep bad name", {{"r", 2, dir, 1, 2}, {"d", 2, dir, 1, 1}, {"..", 2}}, {}},
        {"no root", {}, {}},
        {"children past nodeCount", {{"r", 1, dir, 2, 2}, {"a", 1}, {"b", 0}}, 2},
        {"records outside the tree", {{"r", 1, dir, 1, 1}, {"a", 1}, {"b", 0}}, {}},
        {"sizes exceed parent", {{"r", 5, dir, 2, 2}, {"a", 4}, {"b", 2}}, {}},
        {"counts exceed parent", {{"r", 5, dir, 1, 1}, {"d", 5, dir, 1, 0}, {"x", 5}}, {}},
        {"counts short of parent", {{"r", 5, dir, 1, 3}, {"x", 5}}, {}},
        // A leaf's claim would size every later save and export: 2 records posing as a thousand.
        {"leaf claims descendants", {{"r", 5, dir, 1, 1000}, {"x", 5, 0, 0, 999}}, {}},
        {"size sum overflows", {{"r", UINT64_MAX, dir, 2, 2}, {"a", UINT64_MAX}, {"b", 1}}, {}},
        {"root size overflows ancestors", {{"r", UINT64_MAX - 5, dir, 0, 0}}, {}},
        {"twin siblings", {{"r", 2, dir, 2, 2}, {"a", 1}, {"a", 1}}, {}},
        {"twins in a large block", largeBlockWithTwins(), {}},
        {"twin folders below", {{"r", 0, dir, 1, 3}, {"d", 0, dir, 2, 2}, {"x", 0, dir}, {"x", 0}}, {}},
    };
    for (const auto& c : cases) {
        auto tree =
            buildTree("/v", Spec::dir("v", {Spec::dir("a", {Spec::file("x", 10)}), Spec::file("z", 7)}));
        const std::string before = fingerprint(*tree);
        auto entries = readAll(handStream("/v/a", c.records));
        ASSERT_EQ(entries.size(), 1u) << c.what;
        // An entry that counts fewer records than follow it (the stream itself would be refused).
        if (c.nodeCount) entries[0].nodeCount = *c.nodeCount;
        EXPECT_EQ(errorOf([&] { TreeArchive::graft(entries[0], *tree, at(*tree, "a")); }), Kind::malformed)
            << c.what;
        EXPECT_EQ(fingerprint(*tree), before) << c.what;
    }
    // The same checks guard buildTree.
    const auto bad = readAll(handStream("/v", {{"r", 1, dir, 1, 1}, {"..", 1}}));
    EXPECT_EQ(errorOf([&] { (void)TreeArchive::buildTree(bad[0]); }), Kind::malformed);
}

// Totals are the sums of the leaves, and each kind holds what it can: an archive that says otherwise is
// refused where it is read, or it would be shown, saved again and read back with its wrong totals.
TEST(TreeArchive, TotalsAndKindsThatDoNotAddUpAreRefused) {
    const uint16_t dir = NodeFlags::directory.rawValue;
    const uint16_t symlink = NodeFlags::symlink.rawValue;
    const uint16_t duplicate = NodeFlags::hardLinkDuplicate.rawValue;
    const uint16_t fixedMount =
        (NodeFlags::directory | NodeFlags::mountPoint | NodeFlags::otherVolume).rawValue;
    const struct {
        const char* what;
        std::vector<Rec> records;
        bool loads = false;
    } cases[] = {
        {"folder total over its children's", {{"r", 12288, dir, 1, 2}, {"d", 12288, dir, 1, 1}, {"x", 8192}}},
        {"root total over its children's", {{"r", 12288, dir, 1, 1}, {"x", 8192}}},
        {"total of 2^64 - 1", {{"r", UINT64_MAX, dir, 1, 2}, {"d", UINT64_MAX, dir, 1, 1}, {"x", 8192}}},
        {"file with children", {{"r", 1, dir, 1, 2}, {"f", 1, 0, 1, 1}, {"x", 1}}},
        {"symbolic link with children", {{"r", 1, dir, 1, 2}, {"l", 1, symlink, 1, 1}, {"x", 1}}},
        {"empty folder with bytes", {{"r", 4096, dir, 1, 1}, {"d", 4096, dir}}},
        {"empty root with bytes", {{"r", 4096, dir}}},
        {"duplicate link with bytes",
         {{"r", 2, dir, 2, 2}, {"a", 1, 0, 0, 0, 9}, {"b", 1, duplicate, 0, 0, 9}}},
        // What a scan writes.
        {"mount point counted with a fixed size", {{"r", 4096, dir, 1, 1}, {"m", 4096, fixedMount}}, true},
        {"empty folder and file", {{"r", 5, dir, 2, 2}, {"d", 0, dir}, {"f", 5}}, true},
        {"counted link and its duplicate",
         {{"r", 1, dir, 2, 2}, {"a", 1, 0, 0, 0, 9}, {"b", 0, duplicate, 0, 0, 9}},
         true},
    };
    for (const auto& c : cases) {
        const Bytes stream = handStream("/v", c.records, {}, uint64_t(7));
        const TreeArchive::Source source = [&, at = size_t(0)](uint8_t* into, size_t capacity) mutable {
            const size_t n = std::min(capacity, stream.size() - at);
            std::copy_n(stream.begin() + std::ptrdiff_t(at), n, into);
            at += n;
            return n;
        };
        if (c.loads) {
            EXPECT_NO_THROW((void)TreeArchive::buildTree(readAll(stream)[0])) << c.what;
            EXPECT_NO_THROW((void)TreeArchive::readTree(source, stream.size())) << c.what;
            continue;
        }
        EXPECT_EQ(errorOf([&] { (void)TreeArchive::buildTree(readAll(stream)[0]); }), Kind::malformed)
            << c.what;
        EXPECT_EQ(errorOf([&] { (void)TreeArchive::readTree(source, stream.size()); }), Kind::malformed)
            << c.what;
    }
}

// A folder of millions of copies of one name compresses to almost nothing: it must be refused from its first
// records, not once every copy is in memory.
TEST(TreeArchiveGraft, RepeatedNamesInAHugeBlockAreRefusedAsTheyArrive) {
    constexpr uint32_t siblings = 5'000'000;
    const uint16_t dir = NodeFlags::directory.rawValue;
    Bytes head = handStream("/v", {{"r", siblings, dir, siblings, siblings}}, uint64_t(siblings) + 1);
    Bytes record;
    for (const char* name : {"a", "b"}) { // one distinct name first, then one name again and again
        Bytes one = handStream("/v", {{name, 1}});
        record.assign(one.end() - std::ptrdiff_t(TreeArchive::recordFixedBytes + 1), one.end());
        head.insert(head.end(), record.begin(), record.end());
    }
    uint64_t pulled = 0;
    size_t headAt = 0;
    size_t recordAt = 0;
    const TreeArchive::Source endless = [&](uint8_t* into, size_t capacity) {
        size_t n = 0;
        for (; n < capacity && headAt < head.size(); ++n)
            into[n] = head[headAt++];
        for (; n < capacity; ++n, recordAt = (recordAt + 1) % record.size())
            into[n] = record[recordAt];
        pulled += n;
        return n;
    };
    EXPECT_EQ(errorOf([&] { (void)TreeArchive::readTree(endless, uint64_t(4) << 30); }), Kind::malformed);
    EXPECT_LT(pulled, uint64_t(8) << 20) << "read far past the first repeated name";
}

TEST(TreeArchiveGraft, CutEntryIsTruncatedAndLeavesTheTreeUnchanged) {
    auto source = sampleTree();
    const Bytes stream = streamOf({{"/data", source.get()}});
    const auto entry = readAll(stream)[0];
    auto tree = buildTree("/v", Spec::dir("v", {Spec::dir("a", {Spec::file("x", 10)}), Spec::file("z", 7)}));
    TreeArchive::graft(entry, *tree, at(*tree, "z")); // the live arena already exists and holds nodes
    const std::string before = fingerprint(*tree);
    for (size_t n = size_t(entry.recordsOffset); n < stream.size(); ++n) {
        TreeArchive::Entry cut = entry;
        cut.data = shared(Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(n)));
        EXPECT_EQ(errorOf([&] { TreeArchive::graft(cut, *tree, at(*tree, "a")); }), Kind::truncated) << n;
        EXPECT_EQ(fingerprint(*tree), before) << n;
    }
}

TEST(TreeArchiveGraft, EntryTooLargeForOneArenaIsRefusedFirst) {
    auto tree = buildTree("/v", Spec::dir("v", {Spec::dir("a", {})}));
    const std::string before = fingerprint(*tree);
    auto entry = readAll(handStream("/v/a", {{"r", 0, 1, 0, 0}}))[0];
    entry.nodeCount = Arena::maxNodes + 2; // claims more records than any arena takes
    EXPECT_THROW(TreeArchive::graft(entry, *tree, at(*tree, "a")), EngineLimitError);
    EXPECT_EQ(fingerprint(*tree), before);
}

TEST(TreeArchiveGraft, TotalsFollowTheRemovedRules) {
    // Deep scan of restricted "a/locked": 100 bytes in 3 nodes.
    auto source = buildTree(
        "/v/a/locked", Spec::dir("locked", {Spec::dir("d", {Spec::file("f", 60)}), Spec::file("g", 40)}));
    const auto entry = readAll(streamOf({{"/v/a/locked", source.get()}}))[0];
    auto fixture = [] {
        return buildTree("/v", Spec::dir("v", {Spec::dir("a", {Spec::dir("locked", {}, NodeFlags::restricted),
                                                               Spec::file("x", 10)}),
                                               Spec::file("z", 7)}));
    };
    {
        SCOPED_TRACE("plain target");
        auto tree = fixture();
        const NodeRef locked = at(*tree, "a/locked");
        TreeArchive::graft(entry, *tree, locked);
        EXPECT_EQ(tree->size(locked), 100u);
        EXPECT_EQ(tree->descendantCount(locked), 3u);
        EXPECT_FALSE(tree->flags(locked).contains(NodeFlags::restricted));
        EXPECT_EQ(tree->size(at(*tree, "a")), 110u);
        EXPECT_EQ(tree->size(tree->root()), 117u);
        EXPECT_EQ(tree->descendantCount(tree->root()), 7u);
        EXPECT_EQ(tree->size(at(*tree, "a/locked/d/f")), 60u);
        EXPECT_EQ(tree->pathBytes(at(*tree, "a/locked/d/f")), "/v/a/locked/d/f");
    }
    {
        SCOPED_TRACE("removed target");
        auto tree = fixture();
        const NodeRef locked = at(*tree, "a/locked");
        tree->remove(locked);
        TreeArchive::graft(entry, *tree, locked);
        EXPECT_EQ(tree->size(locked), 100u);
        EXPECT_EQ(tree->children(locked).count, 2u);
        EXPECT_TRUE(tree->flags(locked).contains(NodeFlags::removed));
        EXPECT_EQ(tree->size(at(*tree, "a")), 10u);
        EXPECT_EQ(tree->size(tree->root()), 17u);
        tree->restore(locked); // the Waste bin puts the new size back exactly once
        EXPECT_EQ(tree->size(tree->root()), 117u);
    }
    {
        SCOPED_TRACE("below a removed ancestor");
        auto tree = fixture();
        tree->remove(at(*tree, "a"));
        TreeArchive::graft(entry, *tree, at(*tree, "a/locked"));
        EXPECT_EQ(tree->size(at(*tree, "a")), 110u);
        EXPECT_EQ(tree->descendantCount(at(*tree, "a")), 5u);
        EXPECT_EQ(tree->size(tree->root()), 7u);
        EXPECT_EQ(tree->descendantCount(tree->root()), 1u);
    }
}

TEST(TreeArchiveGraft, TotalsThatWouldWrapOnceRestoredAreRefused) {
    // v: a (locked, empty; x, 10 bytes) and z (7 bytes). Each entry fits the target's folders as they are
    // now, but not once the Waste bin puts the removed node back.
    const uint16_t dir = NodeFlags::directory.rawValue;
    const auto bytes = readAll(handStream("/v/a/locked", {{"r", UINT64_MAX - 12, dir, 0, 0}}))[0];
    const auto nodes = readAll(handStream("/v/a/locked", {{"r", 0, dir, 0, UINT32_MAX - 3}}))[0];
    for (const char* removed : {"a/locked", "a"}) {
        for (const TreeArchive::Entry* entry : {&bytes, &nodes}) {
            SCOPED_TRACE(std::string(removed) + (entry == &bytes ? " bytes" : " nodes"));
            auto tree = buildTree(
                "/v", Spec::dir("v", {Spec::dir("a", {Spec::dir("locked", {}), Spec::file("x", 10)}),
                                      Spec::file("z", 7)}));
            tree->remove(at(*tree, removed));
            const std::string before = fingerprint(*tree);
            EXPECT_EQ(errorOf([&] { TreeArchive::graft(*entry, *tree, at(*tree, "a/locked")); }),
                      Kind::malformed);
            EXPECT_EQ(fingerprint(*tree), before);
        }
    }
}

// A snapshot that keeps the Waste bin writes the tree as it was before anything went into the bin, whatever
// the order of nested removals; the bin can then be refilled from the reloaded tree.
TEST(TreeArchive, SnapshotKeepingRemovedNodesWritesTheTreeAsBeforeTheBin) {
    const std::vector<std::vector<std::string>> cases = {
        {"src/util.h"},
        {"half", "src/main.c", "src/util.h"},
        {"src/util.h", "src"}, // a bin item inside a later one
        {"src", "src/util.h"}, // and the other way round
    };
    auto pristine = sampleTree();
    const std::vector<std::string> whole = visibleNodes(*pristine);
    for (const auto& removals : cases) {
        SCOPED_TRACE(removals.front() + " ... " + removals.back());
        auto tree = sampleTree();
        for (const std::string& path : removals)
            tree->remove(at(*tree, path));
        const std::vector<std::string> shown = visibleNodes(*tree);
        std::vector<NodeRef> bin;
        for (const std::string& path : removals)
            bin.push_back(at(*tree, path));
        Bytes kept;
        TreeArchive::write(TreeArchive::Snapshot({{"/data", tree.get(), bin}}),
                           [&](std::span<const uint8_t> c) { kept.insert(kept.end(), c.begin(), c.end()); });
        auto back = TreeArchive::buildTree(readAll(kept)[0]);
        EXPECT_EQ(visibleNodes(*back), whole);
        hv::test::expectConsistent(*back);
        // Removing the same items again gives what the bin showed.
        for (const std::string& path : removals)
            back->remove(at(*back, path));
        EXPECT_EQ(visibleNodes(*back), shown);
        // The default still leaves them out: "dup", whose link that counts is then left out too, counts.
        std::vector<std::string> leftOut = shown;
        if (std::find(shown.begin(), shown.end(), "/data/src/main.c 300 256 0") == shown.end())
            std::replace(leftOut.begin(), leftOut.end(), std::string("/data/dup 0 264 0"),
                         std::string("/data/dup 0 256 0"));
        EXPECT_EQ(visibleNodes(*TreeArchive::buildTree(readAll(streamOf({{"/data", tree.get()}}))[0])),
                  leftOut);
    }
}

// Items an emptying removed stay marked removed in the tree; only the bin's items are written back. An
// emptied node inside a folder that went into the bin later stays out with it.
TEST(TreeArchive, SnapshotKeepsTheBinsItemsAndLeavesEmptiedOnesOut) {
    const struct {
        const char* name;
        std::vector<std::string> emptied; // removed, in this order, and no longer in the bin
        std::vector<std::string> bin;     // removed after them, still in the bin
        std::vector<std::string> written; // what a reload holds beside the root (sizes as written)
    } cases[] = {
        {"only emptied", {"src/util.h", "half"}, {}, {"src 300", "src/main.c 300", "src/link 0"}},
        {"emptied beside the bin", {"src/util.h"}, {"half"}, {"src 300", "half 7", "half/a 7"}},
        {"emptied inside a later bin item", {"src/util.h"}, {"src"}, {"src 300", "src/main.c 300"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = sampleTree();
        for (const std::string& path : c.emptied)
            tree->remove(at(*tree, path));
        std::vector<NodeRef> bin;
        for (const std::string& path : c.bin) {
            bin.push_back(at(*tree, path));
            tree->remove(bin.back());
        }
        Bytes bytes;
        TreeArchive::write(
            TreeArchive::Snapshot({{"/data", tree.get(), bin}}),
            [&](std::span<const uint8_t> b) { bytes.insert(bytes.end(), b.begin(), b.end()); });
        auto back = TreeArchive::buildTree(readAll(bytes)[0]);
        hv::test::expectConsistent(*back);
        for (const std::string& gone : c.emptied)
            EXPECT_FALSE(hv::test::findNode(*back, gone)) << gone;
        for (const std::string& entry : c.written) {
            const std::string path = entry.substr(0, entry.find(' '));
            const NodeRef node = at(*back, path);
            EXPECT_EQ(std::to_string(back->size(node)), entry.substr(entry.find(' ') + 1)) << path;
        }
        // The root holds what the tree shows plus the bin, and nothing that was emptied.
        uint64_t binBytes = 0;
        for (const NodeRef ref : bin)
            binBytes += tree->size(ref);
        EXPECT_EQ(back->size(back->root()), tree->size(tree->root()) + binBytes);
    }
}

// A tree whose root claims far more descendants than it has records (as an untrusted archive may) is laid
// out from its records: no buffer is sized from the claim.
TEST(TreeArchive, SnapshotOfATreeClaimingBillionsOfNodesCountsItsRealOnes) {
    auto tree = buildTree("/r", Spec::dir("r", {Spec::file("f", 5)}));
    TreeWriter(*tree).record(tree->root()).descendantCount = 0xFFFFFFFF;
    const TreeArchive::Snapshot snapshot({{"/r", tree.get()}});
    EXPECT_EQ(snapshot.nodeCount(0), 2u);
    EXPECT_EQ(snapshot.streamSize(), 8u + 4 + 2 + 8 + 8 + (28 + 1) * 2);
}

TEST(TreeArchive, SnapshotIsUnaffectedByLaterChangesOnTheOwnerThread) {
    auto tree = sampleTree();
    const Bytes expected = streamOf({{"/data", tree.get()}});
    const TreeArchive::Snapshot snapshot({{"/data", tree.get()}});
    EXPECT_EQ(snapshot.nodeCount(0), 11u);

    Bytes written;
    std::thread writer([&] {
        TreeArchive::write(
            snapshot, [&](std::span<const uint8_t> c) { written.insert(written.end(), c.begin(), c.end()); });
    });
    // The owner goes on changing the tree meanwhile (a sanitizer build would see any shared read).
    for (int i = 0; i < 50; ++i) {
        tree->remove(at(*tree, "src"));
        tree->restore(at(*tree, "src"));
        TreeArchive::graft(readAll(expected)[0], *tree, at(*tree, "locked"));
    }
    writer.join();
    EXPECT_EQ(written, expected);
    tree.reset();
    Bytes again;
    TreeArchive::write(snapshot,
                       [&](std::span<const uint8_t> c) { again.insert(again.end(), c.begin(), c.end()); });
    EXPECT_EQ(again, expected);
}

// Reading the tree while a save's snapshot holds its pages (the chart laid out as the save runs) copies
// nothing: every record stays where it was, and only a change moves its page to a copy.
TEST(TreeArchive, ReadingTheTreeWhileASnapshotHoldsItCopiesNoPage) {
    const auto tree = sampleTree();
    const FileTree& shown = *tree;
    const NodeRef file = at(shown, "src/main.c");
    const Node* before = &shown.record(file);
    const TreeArchive::Snapshot snapshot({{"/data", tree.get()}});
    EXPECT_EQ(shown.size(file), 300u);
    EXPECT_EQ(&shown.record(file), before);
    tree->remove(file);
    EXPECT_NE(&shown.record(file), before);
}

TEST(TreeArchive, ReadTreePulledInSmallPiecesMatchesBuildTree) {
    auto tree = sampleTree();
    tree->remove(at(*tree, "half"));
    const Bytes stream = streamOf({{"/data", tree.get()}, {"/other", tree.get()}});
    const auto expected = visibleNodes(*TreeArchive::buildTree(readAll(stream)[0]));
    auto pieces = [](const Bytes& bytes) {
        return [&bytes, at = size_t(0), step = size_t(0)](uint8_t* into, size_t capacity) mutable {
            const size_t n = std::min({capacity, bytes.size() - at, 1 + step++ % 13});
            std::copy_n(bytes.begin() + std::ptrdiff_t(at), n, into);
            at += n;
            return n;
        };
    };
    auto back = TreeArchive::readTree(pieces(stream), UINT64_MAX);
    EXPECT_EQ(visibleNodes(*back), expected);
    EXPECT_EQ(back->rootPathBytes(), "/data");

    const size_t firstEnd = size_t(readAll(stream)[1].recordsOffset) - 26;
    for (size_t n = 0; n < firstEnd; ++n) {
        const Bytes prefix(stream.begin(), stream.begin() + std::ptrdiff_t(n));
        EXPECT_EQ(errorOf([&] { (void)TreeArchive::readTree(pieces(prefix), UINT64_MAX); }), Kind::truncated)
            << n;
    }
    EXPECT_EQ(errorOf([&] { (void)TreeArchive::readTree(pieces(streamOf({})), UINT64_MAX); }),
              Kind::truncated);
    EXPECT_EQ(errorOf([&] { (void)TreeArchive::readTree(pieces(stream), 100); }), Kind::tooLarge);
}

TEST(TreeArchive, ReadAheadMatchesAndReportsErrorsWhereTheyHappen) {
    // Several read-ahead buffers, with short names and names long enough that many straddle two buffers.
    std::vector<Spec> many;
    for (int i = 0; i < 60'000; ++i)
        many.push_back(Spec::file("f" + std::to_string(i), uint64_t(i % 97)));
    std::vector<Spec> longNames;
    for (int i = 0; i < 40; ++i)
        longNames.push_back(Spec::file(std::string(Arena::maxNameLength - 2, char('a' + i % 26)) +
                                           char('0' + i / 10) + char('0' + i % 10),
                                       1));
    auto tree = buildTree("/big", Spec::dir("big", {Spec::dir("many", std::move(many)),
                                                    Spec::dir("long", std::move(longNames))}));
    const Bytes stream = streamOf({{"/big", tree.get()}});
    ASSERT_GT(stream.size(), 3u << 20); // several read-ahead buffers
    const auto expected = visibleNodes(*TreeArchive::buildTree(readAll(stream)[0]));

    auto pieces = [](const Bytes& bytes, size_t failAt = SIZE_MAX) {
        return [&bytes, failAt, at = size_t(0), step = size_t(0)](uint8_t* into, size_t capacity) mutable {
            if (at >= failAt) throw std::runtime_error("source failed");
            const size_t n = std::min({capacity, bytes.size() - at, 1 + (step++ * 7919) % 300'000});
            std::copy_n(bytes.begin() + std::ptrdiff_t(at), n, into);
            at += n;
            return n;
        };
    };
    EXPECT_EQ(visibleNodes(*TreeArchive::readTree(pieces(stream), UINT64_MAX, true)), expected);

    for (const size_t cut :
         {size_t(100), size_t(1u << 20), (size_t(1u << 20)) + 3, stream.size() / 2, stream.size() - 1}) {
        const Bytes prefix(stream.begin(), stream.begin() + std::ptrdiff_t(cut));
        EXPECT_EQ(errorOf([&] { (void)TreeArchive::readTree(pieces(prefix), UINT64_MAX, true); }),
                  Kind::truncated)
            << cut;
    }
    EXPECT_EQ(errorOf([&] { (void)TreeArchive::readTree(pieces(stream), stream.size() - 1, true); }),
              Kind::tooLarge);
    // The source's own failure reaches the reader, also when it happens after the last record (the drain).
    for (const size_t failAt : {size_t(0), size_t(5u << 19), stream.size()})
        EXPECT_THROW((void)TreeArchive::readTree(pieces(stream, failAt), UINT64_MAX, true),
                     std::runtime_error)
            << failAt;
}

// A tree large enough that its load takes pages and tables a huge page at a time: a folder wide enough for
// the hashed sibling check to outgrow the heap, and folders enough for the queue of folders to outgrow it
// too. It loads as it was saved, and a graft into the loaded tree, whose live arena goes on from the same
// pages, leaves what was loaded as it was.
TEST(TreeArchive, LargeLoadsMatchTheTreeAndTakeLaterGrafts) {
    std::vector<Spec> wide;
    for (int i = 0; i < 70'000; ++i)
        wide.push_back(Spec::file("wide-" + std::to_string(i), uint64_t(i % 89)));
    std::vector<Spec> folders;
    for (int i = 0; i < 12'000; ++i)
        folders.push_back(Spec::dir("d" + std::to_string(i), {Spec::file("f", uint64_t(i))}));
    folders.push_back(Spec::dir("target", {}, NodeFlags::restricted));
    auto tree = buildTree("/big", Spec::dir("big", {Spec::dir("wide", std::move(wide)),
                                                    Spec::dir("many", std::move(folders))}));
    const Bytes stream = streamOf({{"/big", tree.get()}});
    const auto expected = visibleNodes(*tree);
    auto whole = [](const Bytes& bytes) {
        return [&bytes, at = size_t(0)](uint8_t* into, size_t capacity) mutable {
            const size_t n = std::min(capacity, bytes.size() - at);
            std::copy_n(bytes.begin() + std::ptrdiff_t(at), n, into);
            at += n;
            return n;
        };
    };
    for (const bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "read ahead" : "read in place");
        auto loaded = TreeArchive::readTree(whole(stream), UINT64_MAX, readAhead);
        ASSERT_EQ(visibleNodes(*loaded), expected);

        auto deep =
            buildTree("/big/many/target",
                      Spec::dir("target", {Spec::dir("x", {Spec::file("y", 5)}), Spec::file("z", 6)}));
        const auto entry = readAll(streamOf({{"/big/many/target", deep.get()}}))[0];
        TreeArchive::graft(entry, *loaded, at(*loaded, "many/target"));
        std::vector<std::string> grafted = visibleNodes(*loaded);
        EXPECT_EQ(loaded->size(at(*loaded, "many/target/x/y")), 5u);
        EXPECT_EQ(loaded->size(loaded->root()), tree->size(tree->root()) + 11);
        // Everything loaded before the graft, but the totals on the way to the target, is unchanged.
        const auto unchanged = [](const std::string& line) {
            return line.starts_with("/big/wide") || line.starts_with("/big/many/d");
        };
        std::erase_if(grafted, [&](const std::string& line) { return !unchanged(line); });
        std::vector<std::string> before = expected;
        std::erase_if(before, [&](const std::string& line) { return !unchanged(line); });
        EXPECT_EQ(grafted, before);
    }
}
