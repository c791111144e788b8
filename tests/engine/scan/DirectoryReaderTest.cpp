/*
 * These tests check DirectoryReader::list on real folders built under a TempDir. For a missing
 * path, a plain file or a symlink to a folder, list gives no value. Otherwise it gives a listing
 * with a complete flag and one entry per name, carrying the kind flags, allocated size, device and
 * inode, plus a link count for non-folders. The helpers build the expected entry from lstat of the
 * same object so each entry can be compared whole: byName indexes entries by name, allocated reads
 * the size, and identified adds device, inode and links.
 */
#include "scan/DirectoryReader.h"
#include "DeepTree.h"
#include "SystemFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

using namespace hv;
using hv::test::TempDir;
namespace fs = std::filesystem;

namespace {

// emplace keeps the first entry if a name repeats, so a duplicated name would show up as a smaller
// map size.
std::map<std::string, DirectoryEntry> byName(const DirectoryListing& listing) {
    std::map<std::string, DirectoryEntry> out;
    for (const DirectoryEntry& e : listing.entries)
        out.emplace(e.name, e);
    return out;
}

uint64_t allocated(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    // st_blocks counts 512-byte units, so 200 blocks give 102400 bytes of allocated size, whatever
    // the byte length.
    return uint64_t(st.st_blocks) * 512;
}

/// `entry` with the device and inode of the object at `path`, and a file's links.
DirectoryEntry identified(DirectoryEntry entry, const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    // Folders keep the default link count, matching the listing, which leaves it unset for
    // folders.
    if (!entry.isDirectory) entry.linkCount = uint32_t(st.st_nlink);
    return entry;
}

} // namespace

TEST(DirectoryReader, ListsKindsAndAllocatedSizes) {
    TempDir dir;
    const fs::path data = dir.write("f/data", 100'000);
    // The second link lies outside f, so the listing reports two links though only one name
    // appears in it.
    fs::create_hard_link(data, dir.path() / "data-link"); // two links: the listing says so
    dir.write("f/empty", 0);
    dir.write("f/.vol", 1); // an ordinary name, as everywhere
    dir.write(std::string("f/bad\xFF"), 1);
    dir.mkdir("f/sub");
    fs::create_symlink("sub", dir.path() / "f/ln");

    const auto listing = DirectoryReader::list(dir.path() / "f", false);
    ASSERT_TRUE(listing.has_value());
    EXPECT_TRUE(listing->complete);
    const auto entries = byName(*listing);
    // Six names: data, empty, .vol, the non-UTF-8 name, sub and ln.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries.at("data"), identified({"data", false, false, false, allocated(data)}, data));
    EXPECT_GT(entries.at("data").size, 0u);
    EXPECT_EQ(entries.at("data").linkCount, 2u);
    EXPECT_EQ(entries.at("empty"), identified({"empty", false, false, false, 0}, dir.path() / "f/empty"));
    EXPECT_EQ(entries.at("sub"), identified({"sub", true, false, false, 0}, dir.path() / "f/sub"));
    // The symlink is not followed: it is flagged as a link and sized by its own allocation, not by
    // sub's.
    EXPECT_EQ(entries.at("ln"),
              identified({"ln", false, true, false, allocated(dir.path() / "f/ln")}, dir.path() / "f/ln"));
    EXPECT_TRUE(entries.contains(".vol"));
    EXPECT_TRUE(entries.contains("bad\xFF"));
}

TEST(DirectoryReader, ListsAFolderBeyondPathMax) {
    TempDir dir;
    const UniqueFd base(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // 21 nested folders with 200-byte names push the full path past PATH_MAX, so list must cope
    // with a path the kernel rejects in one piece.
    test::DeepChain deep(base.get(), dir.path().string(), "deep", 21, 200, 'q');
    ASSERT_TRUE(deep.deepest.valid());
    ASSERT_GT(deep.path.size(), size_t(PATH_MAX));
    ASSERT_TRUE(test::writeFileAt(deep.deepest.get(), "file", 3000));
    ASSERT_EQ(::mkdirat(deep.deepest.get(), "sub", 0755), 0);
    struct stat st {};
    ASSERT_EQ(::fstatat(deep.deepest.get(), "file", &st, 0), 0);

    const auto listing = DirectoryReader::list(deep.path, false);
    ASSERT_TRUE(listing.has_value());
    EXPECT_TRUE(listing->complete);
    const auto entries = byName(*listing);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at("file"), (DirectoryEntry{"file", false, false, false, uint64_t(st.st_blocks) * 512,
                                                  st.st_dev, st.st_ino, uint32_t(st.st_nlink)}));
    struct stat sub {};
    ASSERT_EQ(::fstatat(deep.deepest.get(), "sub", &sub, AT_SYMLINK_NOFOLLOW), 0);
    // A folder entry has size 0 and no link count.
    EXPECT_EQ(entries.at("sub"), (DirectoryEntry{"sub", true, false, false, 0, sub.st_dev, sub.st_ino}));
}

TEST(DirectoryReader, GivesNothingForWhatIsNotAFolder) {
    TempDir dir;
    dir.mkdir("real");
    dir.write("file", 1);
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    EXPECT_FALSE(DirectoryReader::list(dir.path() / "missing", false).has_value());
    EXPECT_FALSE(DirectoryReader::list(dir.path() / "file", false).has_value());
    // A symlink to a folder is refused rather than followed.
    EXPECT_FALSE(DirectoryReader::list(dir.path() / "link", false).has_value());
}

TEST(DirectoryReader, MountPointIsAFolderOfSizeZero) {
    TempDir dir;
    const fs::path mnt = dir.mkdir("outer/mnt");
    dir.mkdir("outer/plain");
    test::ScopedTmpfs tmpfs(mnt);
    // Mounting tmpfs needs privileges, so the test is skipped where the mount fails.
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.failure();
    const auto listing = DirectoryReader::list(dir.path() / "outer", false);
    ASSERT_TRUE(listing.has_value());
    const auto entries = byName(*listing);
    // A mount point is a folder flagged isMountPoint, with size 0.
    EXPECT_EQ(entries.at("mnt"), identified({"mnt", true, false, true, 0}, mnt));
    EXPECT_FALSE(entries.at("plain").isMountPoint);
}

// Readable but not searchable: names are there, nothing about them can be learned.
TEST(DirectoryReader, EntriesThatCannotBeExaminedMakeTheListingIncomplete) {
    TempDir dir;
    dir.write("locked/a", 5000);
    dir.mkdir("locked/d");
    test::openUpForOthers(dir.path());
    // Mode 0444 drops the search bit, so the reader can list names but cannot lstat them.
    fs::permissions(dir.path() / "locked", fs::perms(0444));

    const std::string failure = test::runUnprivileged([&]() -> std::string {
        const auto listing = DirectoryReader::list(dir.path() / "locked", false);
        if (!listing) return "no listing";
        if (listing->complete) return "listed as complete";
        // Entries that could not be examined are left out rather than listed with guessed sizes,
        // and complete is false.
        if (!listing->entries.empty()) return "unexamined entries were listed";
        return "";
    });
    EXPECT_EQ(failure, "");
}
