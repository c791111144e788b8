#include "base/LongPath.h"
#include "DeepTree.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {
namespace {

ino_t inodeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

// Paths on both sides of PATH_MAX, absolute and relative, with padding at the cut and symbolic links: the
// walk must reach what the kernel would reach for the whole path, and fail as it would.
TEST(LongPath, OpensWhatTheWholePathNamesOnBothSidesOfPathMax) {
    test::TempDir dir;
    const UniqueFd base(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    test::DeepChain deep(base.get(), dir.path().string(), "deep", 21, 200, 'l');
    ASSERT_TRUE(deep.deepest.valid());
    ASSERT_TRUE(test::writeFileAt(deep.deepest.get(), "file", 1));
    const std::string name(200, 'l');
    std::string relative = "deep";
    for (int i = 0; i < 21; ++i)
        relative += "/" + name;
    const ino_t deepest = inodeOf(deep.deepest.get());
    // "deep" and its first folder, reached through a link in the middle of the path.
    ASSERT_EQ(::symlinkat(("deep/" + name).c_str(), base.get(), "hop"), 0);
    const std::string throughLink = "hop" + relative.substr(4 + 1 + 200);
    // A shorter chain padded with "./" to exactly PATH_MAX - 1 and PATH_MAX bytes.
    std::string shortChain = "deep";
    for (int i = 0; i < 15; ++i)
        shortChain += "/" + name;
    const auto padded = [&](size_t length) {
        std::string path = shortChain;
        while (path.size() + 2 <= length)
            path.insert(0, "./");
        if (path.size() < length) path.insert(path.find('/'), "/"); // an odd byte: one doubled slash
        return path;
    };
    ASSERT_EQ(padded(PATH_MAX - 1).size(), size_t(PATH_MAX - 1));
    ASSERT_EQ(padded(PATH_MAX).size(), size_t(PATH_MAX));
    UniqueFd shortFd(::openat(base.get(), shortChain.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(shortFd.valid());

    const int dirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
    const struct Case {
        const char* what;
        int at;
        std::string path;
        int flags;
        ino_t inode; // 0: must fail with `error`
        int error;
    } cases[] = {
        {"absolute", AT_FDCWD, deep.path, dirFlags, deepest, 0},
        {"relative", base.get(), relative, dirFlags, deepest, 0},
        {"trailing slashes", base.get(), relative + "//", dirFlags, deepest, 0},
        {"a file at the end", base.get(), relative + "/file", O_RDONLY, 0, 0},
        {"a link in the middle is followed", base.get(), throughLink, dirFlags, deepest, 0},
        {"one byte short of the limit", base.get(), padded(PATH_MAX - 1), dirFlags, inodeOf(shortFd.get()),
         0},
        {"at the limit", base.get(), padded(PATH_MAX), dirFlags, inodeOf(shortFd.get()), 0},
        {"missing in the middle", base.get(), "deep/missing/" + relative.substr(5), dirFlags, 0, ENOENT},
        {"missing at the end", base.get(), relative + "/missing", dirFlags, 0, ENOENT},
        {"a name longer than any allowed", base.get(), "deep/" + std::string(PATH_MAX, 'x'), dirFlags, 0,
         ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errno = 0;
        const UniqueFd fd = LongPath::openAt(c.at, c.path.c_str(), c.flags);
        if (c.error != 0) {
            EXPECT_FALSE(fd.valid());
            EXPECT_EQ(errno, c.error);
            continue;
        }
        ASSERT_TRUE(fd.valid()) << errno;
        if (c.inode != 0) {
            EXPECT_EQ(inodeOf(fd.get()), c.inode);
        }
        EXPECT_EQ(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    }
    // A link at the end is not followed when the flags say so, however long the path.
    ASSERT_EQ(::symlinkat(".", deep.deepest.get(), "self"), 0);
    errno = 0;
    EXPECT_FALSE(LongPath::openAt(base.get(), (relative + "/self").c_str(), dirFlags).valid());
    EXPECT_EQ(errno, ENOTDIR); // what the kernel says for O_DIRECTORY | O_NOFOLLOW on a link
}

} // namespace
} // namespace hv
