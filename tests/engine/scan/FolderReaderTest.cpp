/*
 * Tests FolderReader, which lists one folder at a time through a caller-supplied byte buffer: open
 * or openAt starts a listing, next yields one Entry per name until it returns null, and partial,
 * listError and unexaminedCount then describe how the listing ended. Entries are checked field by
 * field against lstat, and the reader is run with a tiny buffer over many names, with failing
 * opens, with a folder removed mid-listing, with a folder that can be read but not searched, and
 * with a mount point inside the listed folder.
 */
#include "scan/FolderReader.h"
#include "SystemFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

using namespace hv;
using namespace hv::test;
namespace fs = std::filesystem;

namespace {

// Everything one listing produced, keyed by name so lookups and duplicate checks are simple.
struct Listing {
    std::map<std::string, FolderReader::Entry> entries; // names copied; each name seen once
    int duplicates = 0;
    bool partial = false;
    int listError = 0;
    uint32_t unexamined = 0;
    uint64_t device = 0;
};

/// Lists `path` with a buffer of `bufferSize` bytes; fails the test when the folder cannot be opened.
Listing list(const fs::path& path, size_t bufferSize = 65536) {
    std::vector<std::byte> buffer(bufferSize);
    FolderReader reader(buffer);
    Listing out;
    EXPECT_EQ(reader.open(path.c_str()), 0) << path;
    out.device = reader.device();
    while (const FolderReader::Entry* e = reader.next()) {
        // emplace leaves the map unchanged and returns false when the name is already present,
        // which is what counts a duplicate.
        if (!out.entries.emplace(std::string(e->name), *e).second) ++out.duplicates;
    }
    // Read only after next returns null, since they describe the whole listing.
    out.partial = reader.partial();
    out.listError = reader.listError();
    out.unexamined = reader.unexaminedCount();
    return out;
}

// lstat does not follow symbolic links, so the reference values for link describe the link itself.
struct stat lstatOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

} // namespace

// Every kind of entry, compared field by field with what lstat says of it.
TEST(FolderReader, ReportsEachKindWithAllocatedSizeIdentityAndLinks) {
    TempDir dir;
    dir.write("f/data", 100'000);
    dir.mkdir("f/sub");
    fs::create_symlink("data", dir.path() / "f/link");
    fs::create_hard_link(dir.path() / "f/data", dir.path() / "f/data2");
    ASSERT_EQ(mkfifo((dir.path() / "f/pipe").c_str(), 0600), 0);
    {
        const int fd = ::open((dir.path() / "f/sparse").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // A 64 MiB file with only 3 bytes written at the 1 MiB offset, so its allocated size stays
        // far below its logical size on file systems that keep holes.
        ASSERT_EQ(ftruncate(fd, 64 << 20), 0);
        ASSERT_EQ(pwrite(fd, "end", 3, 1 << 20), 3);
        ::close(fd);
    }

    const Listing l = list(dir.path() / "f");
    EXPECT_FALSE(l.partial);
    EXPECT_EQ(l.duplicates, 0);
    EXPECT_EQ(l.unexamined, 0u);
    EXPECT_EQ(l.device, uint64_t(lstatOf(dir.path() / "f").st_dev));

    const struct {
        const char* name;
        FolderReader::Kind kind;
    } expected[] = {
        {"data", FolderReader::Kind::regular},  {"data2", FolderReader::Kind::regular},
        {"sub", FolderReader::Kind::directory}, {"link", FolderReader::Kind::symlink},
        {"pipe", FolderReader::Kind::other},    {"sparse", FolderReader::Kind::regular},
    };
    ASSERT_EQ(l.entries.size(), std::size(expected)); // "." and ".." are never reported
    for (const auto& x : expected) {
        SCOPED_TRACE(x.name);
        ASSERT_TRUE(l.entries.count(x.name));
        const FolderReader::Entry& e = l.entries.at(x.name);
        const struct stat st = lstatOf(dir.path() / "f" / x.name);
        EXPECT_EQ(e.kind, x.kind);
        EXPECT_EQ(e.error, 0);
        EXPECT_EQ(e.device, uint64_t(st.st_dev));
        EXPECT_EQ(e.inode, uint64_t(st.st_ino));
        EXPECT_EQ(e.linkCount, uint32_t(st.st_nlink));
        // st_blocks counts 512-byte units whatever the file system block size is.
        EXPECT_EQ(e.allocatedBytes, uint64_t(st.st_blocks) * 512);
        EXPECT_FALSE(e.mountRoot);
    }
    EXPECT_EQ(l.entries.at("data").linkCount, 2u);
    EXPECT_EQ(l.entries.at("data").inode, l.entries.at("data2").inode);
    EXPECT_LT(l.entries.at("sparse").allocatedBytes, uint64_t(64) << 20); // allocated, not logical
    EXPECT_GE(l.entries.at("data").allocatedBytes, 100'000u);
}

// With the smallest buffer a big folder takes many listing calls; nothing may be lost or repeated.
TEST(FolderReader, SmallBufferListsLargeFolderCompletely) {
    TempDir dir;
    const std::string pad(200, 'n');
    // Each name is its number plus 200 'n' characters, so 600 names need roughly 120 KB, far more
    // than one minimum-size buffer holds.
    for (int i = 0; i < 600; ++i)
        dir.write("big/" + std::to_string(i) + pad);
    const Listing l = list(dir.path() / "big", FolderReader::minBufferSize);
    EXPECT_EQ(l.entries.size(), 600u);
    EXPECT_EQ(l.duplicates, 0);
    EXPECT_FALSE(l.partial);
    // The highest-numbered name is present, so no batch at the end was lost.
    EXPECT_TRUE(l.entries.count("599" + pad));
}

TEST(FolderReader, OpenFailuresGiveTheirErrno) {
    TempDir dir;
    dir.write("file");
    dir.mkdir("folder");
    fs::create_symlink("folder", dir.path() / "link");
    const struct {
        const char* name;
        int error;
    } cases[] = {// O_NOFOLLOW with O_DIRECTORY refuses a symbolic link as "not a folder".
                 {"missing", ENOENT},
                 {"file", ENOTDIR},
                 {"link", ENOTDIR},
                 {"folder", 0}};

    std::vector<std::byte> buffer(FolderReader::minBufferSize);
    FolderReader reader(buffer);
    // openAt resolves each name against this folder descriptor, so both ways of opening must give
    // the same errno.
    const UniqueFd base(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(base.valid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reader.open((dir.path() / c.name).c_str()), c.error);
        EXPECT_EQ(reader.isOpen(), c.error == 0);
        EXPECT_EQ(reader.openAt(base.get(), c.name), c.error);
        if (c.error != 0) {
            // After a failed open there is nothing to list, so next returns null at once.
            EXPECT_EQ(reader.next(), nullptr);
        }
    }
}

// A folder removed while open cannot be listed any more: the listing reports that it broke off.
TEST(FolderReader, ListingThatFailsIsPartial) {
    TempDir dir;
    const fs::path gone = dir.mkdir("gone");
    std::vector<std::byte> buffer(FolderReader::minBufferSize);
    FolderReader reader(buffer);
    ASSERT_EQ(reader.open(gone.c_str()), 0);
    // Removing the folder after opening but before the first next call makes the listing fail
    // rather than the open.
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    EXPECT_EQ(reader.next(), nullptr);
    EXPECT_TRUE(reader.partial());
    EXPECT_EQ(reader.listError(), ENOENT);

    // Reopening something else starts clean.
    ASSERT_EQ(reader.open(dir.path().c_str()), 0);
    // dir is empty now that gone is removed, so null here is a clean end and partial must be false
    // again.
    EXPECT_EQ(reader.next(), nullptr);
    EXPECT_FALSE(reader.partial());
}

// Readable but not searchable: names can be listed, but nothing can be examined. The entries are reported
// as unexamined rather than dropped, so callers can tell the folder is incomplete.
TEST(FolderReader, ReadableButNotSearchableFolderReportsUnexaminedEntries) {
    TempDir dir;
    dir.write("locked/a", 5000);
    dir.mkdir("locked/d");
    openUpForOthers(dir.path());
    // Mode 0444 grants read but not search permission, so names come back but examining each entry
    // fails with EACCES.
    fs::permissions(dir.path() / "locked", fs::perms(0444));

    // Runs as an unprivileged user, since a privileged one would bypass the permission bits; an
    // empty string means every check passed, otherwise it names the first failure.
    const std::string failure = runUnprivileged([&]() -> std::string {
        std::vector<std::byte> buffer(FolderReader::minBufferSize);
        FolderReader reader(buffer);
        if (int e = reader.open((dir.path() / "locked").c_str()); e != 0)
            return "open failed: " + std::string(strerror(e));
        std::map<std::string, FolderReader::Entry> seen;
        while (const FolderReader::Entry* e = reader.next())
            seen.emplace(std::string(e->name), *e);
        if (seen.size() != 2) return "expected 2 entries, got " + std::to_string(seen.size());
        if (reader.unexaminedCount() != 2)
            return "unexaminedCount " + std::to_string(reader.unexaminedCount());
        if (seen["a"].error != EACCES || seen["d"].error != EACCES) return "error is not EACCES";
        // The folder kind survives even though the entry itself could not be examined.
        if (seen["d"].kind != FolderReader::Kind::directory) return "folder kind lost";
        if (seen["a"].allocatedBytes != 0) return "size of an unexamined entry";
        if (reader.partial()) return "listing itself did not break off";
        return "";
    });
    EXPECT_EQ(failure, "");
}

TEST(FolderReader, FolderOnAnotherFileSystemIsMountRoot) {
    TempDir dir;
    const fs::path mnt = dir.mkdir("outer/mnt");
    dir.mkdir("outer/plain");
    // A fresh tmpfs over outer/mnt gives that entry a different device from outer; the test is
    // skipped where mounting is not possible.
    ScopedTmpfs tmpfs(mnt);
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.failure();
    const Listing l = list(dir.path() / "outer");
    EXPECT_TRUE(l.entries.at("mnt").mountRoot);
    EXPECT_NE(l.entries.at("mnt").device, l.device);
    EXPECT_FALSE(l.entries.at("plain").mountRoot);
}
