#include "delete/RecordedContents.h"
#include "TestSupport.h"
#include "base/WallTime.h"
#include "scan/DiskScanner.h"
#include "tree/DirectoryListing.h"
#include "tree/FileTree.h"
#include "tree/FrozenTree.h"
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

using hv::ContentsSeal;
using hv::DiskScanner;
using hv::NodeRef;
using hv::RecordedContents;
using hv::ScanOptions;
using hv::test::TempDir;

// A folder three levels deep, each level holding a file.
void writePhotos(TempDir& dir) {
    dir.write("photos/p1.bin", 10);
    dir.write("photos/sub/y.bin", 20);
    dir.write("photos/sub/deeper/z.bin", 30);
}

std::unique_ptr<hv::FileTree> scan(const TempDir& dir) {
    return DiskScanner((dir.path() / "photos").string(), ScanOptions({.workerCount = 1})).run();
}

// What a folder held when it was collected is sealed; the emptying's record is only ever those very contents:
// a tree read again that records anything else, or a seal that does not fit, gives none.
TEST(RecordedContentsTest, ASealGivesBackOnlyTheContentsSealed) {
    const auto scanRead = hv::wallTime(1000, 5);
    const auto subRead = hv::wallTime(1100, 7);
    const auto readings = [&](const hv::FileTree& tree) {
        return [&tree, scanRead,
                subRead](NodeRef folder) -> std::optional<std::chrono::system_clock::time_point> {
            const std::string_view name = tree.nameBytes(folder);
            return name == "sub" || name == "deeper" ? subRead : scanRead;
        };
    };
    struct Case {
        const char* name;
        std::function<void(TempDir&)> change; ///< on disk, before the tree is read again
        std::function<void(ContentsSeal&)> tamper;
        bool given;
    } cases[] = {
        {"read again, nothing changed", [](TempDir&) {}, [](ContentsSeal&) {}, true},
        {"a file added deep inside", [](TempDir& d) { d.write("photos/sub/deeper/new.bin", 3); },
         [](ContentsSeal&) {}, false},
        {"a file replaced under its name",
         [](TempDir& d) {
             std::filesystem::remove(d.path() / "photos/sub/y.bin");
             d.write("photos/sub/y.bin", 9);
             std::filesystem::rename(d.path() / "photos/p1.bin", d.path() / "p1.away");
             d.write("photos/p1.bin", 5);
         },
         [](ContentsSeal&) {}, false},
        {"a file renamed",
         [](TempDir& d) { std::filesystem::rename(d.path() / "photos/p1.bin", d.path() / "photos/p9.bin"); },
         [](ContentsSeal&) {}, false},
        {"a reading later than sealed", [](TempDir&) {},
         [](ContentsSeal& s) { s.readings.back().second += 1; }, false},
        {"a reading dropped", [](TempDir&) {}, [](ContentsSeal& s) { s.readings.pop_back(); }, false},
        {"a reading given to a file", [](TempDir&) {}, [](ContentsSeal& s) { s.readings.emplace_back(1, 0); },
         false},
        {"another digest", [](TempDir&) {}, [](ContentsSeal& s) { s.digest[0] ^= 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writePhotos(dir);
        const auto before = scan(dir);
        ContentsSeal seal = RecordedContents::fromTree(*before, before->root(), readings(*before))->seal();
        ASSERT_EQ(seal.readings.size(), 2u) << "the folder and sub; deeper has sub's reading";
        c.change(dir);
        c.tamper(seal);
        const auto after = scan(dir);
        const auto contents = RecordedContents::fromTree(*after, after->root(), seal);
        EXPECT_EQ(contents != nullptr, c.given);
        if (!contents) continue;
        const auto sub = contents->find(0, "sub");
        ASSERT_TRUE(sub);
        EXPECT_EQ(contents->readingOf(0), scanRead);
        EXPECT_EQ(contents->readingOf(*sub), subRead);
        EXPECT_EQ(contents->readingOf(*contents->find(*sub, "deeper")), subRead);
    }
}

// The collect seals a copy of the tree frozen then, off the main thread: whatever the tree records after the
// freeze (a refresh that lands while the digest is computed, an entry put in the bin) must not get into the
// seal, and the frozen copy must give the very seal the tree gave at the freeze, readings by path included.
TEST(RecordedContentsTest, AFrozenTreeIsSealedAsItWasWhenFrozen) {
    using TimePoint = std::chrono::system_clock::time_point;
    const TimePoint scanRead = hv::wallTime(1000, 5);
    struct Case {
        const char* name;
        std::function<void(hv::FileTree&, NodeRef sub)> change;
    } cases[] = {
        {"a refresh adds a file below",
         [](hv::FileTree& t, NodeRef sub) {
             t.applyListing(hv::DirectoryListing{{{.name = "new.bin", .size = 4096, .inode = 999999}}, false},
                            sub);
         }},
        {"a refresh empties a folder below",
         [](hv::FileTree& t, NodeRef sub) {
             t.applyListing(hv::DirectoryListing{{}, true}, sub);
         }},
        {"an entry goes into the bin",
         [](hv::FileTree& t, NodeRef sub) { t.remove(*t.child(sub, "y.bin")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writePhotos(dir);
        const auto tree = scan(dir);
        const std::string root = tree->rootPathBytes();
        const NodeRef sub = *tree->child(tree->root(), "sub");
        // Each folder its own reading, by absolute path, only for the folder listed there.
        const std::map<std::string, std::pair<uint64_t, TimePoint>> listed{
            {root + "/sub", {tree->record(sub).inode, hv::wallTime(1100, 7)}},
            {root + "/sub/deeper", {tree->record(*tree->child(sub, "deeper")).inode, hv::wallTime(1200, 9)}},
        };
        const auto readingAt = [&](const std::string& path, uint64_t inode) -> std::optional<TimePoint> {
            const auto it = listed.find(path);
            return it != listed.end() && it->second.first == inode ? it->second.second : scanRead;
        };
        const auto readingOf = [&](NodeRef folder) {
            return readingAt(tree->pathBytes(folder), tree->record(folder).inode);
        };
        const ContentsSeal atFreeze = RecordedContents::fromTree(*tree, tree->root(), readingOf)->seal();
        ASSERT_EQ(atFreeze.readings.size(), 3u) << "the folder, sub and deeper: each read at its own time";

        const hv::FrozenTree frozen(*tree);
        c.change(*tree, sub);
        EXPECT_NE(RecordedContents::fromTree(*tree, tree->root(), readingOf)->seal(), atFreeze)
            << "the change is in the tree";
        EXPECT_EQ(RecordedContents::fromTree(frozen, tree->root(), root, readingAt)->seal(), atFreeze);
    }
}

} // namespace
