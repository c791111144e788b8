#include "delete/RecordedContents.h"
#include "TestSupport.h"
#include "base/WallTime.h"
#include "scan/DiskScanner.h"
#include "tree/FileTree.h"
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {

using hv::ContentsSeal;
using hv::DiskScanner;
using hv::NodeRef;
using hv::RecordedContents;
using hv::ScanOptions;
using hv::test::TempDir;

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
        dir.write("photos/p1.bin", 10);
        dir.write("photos/sub/y.bin", 20);
        dir.write("photos/sub/deeper/z.bin", 30);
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

} // namespace
