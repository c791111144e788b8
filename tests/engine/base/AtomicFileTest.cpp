#include "base/AtomicFile.h"
#include "TestSupport.h"
#include "base/WriteAll.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace hv;
using hv::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string contentsOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t entriesIn(const fs::path& dir) {
    return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

} // namespace

TEST(AtomicFile, ReplacesOnlyWhenComplete) {
    TempDir tmp;
    const fs::path target = tmp.path() / "report.csv";
    AtomicFile::replace(target, "first");
    EXPECT_EQ(contentsOf(target), "first");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    {
        // Abandoned before commit: the old file stays and the temporary one goes.
        AtomicFile file(target);
        file.write("half");
        EXPECT_EQ(entriesIn(tmp.path()), 2u);
    }
    EXPECT_EQ(contentsOf(target), "first");
    EXPECT_EQ(entriesIn(tmp.path()), 1u);

    // A rename that cannot happen (a folder is in the way) reports the system's error and leaves nothing.
    const fs::path blocked = tmp.path() / "blocked";
    fs::create_directories(blocked / "inside");
    try {
        AtomicFile::replace(blocked, "x");
        ADD_FAILURE() << "replaced a folder";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EISDIR);
    }
    EXPECT_EQ(entriesIn(tmp.path()), 2u);
    EXPECT_THROW(AtomicFile::replace(tmp.path() / "missing/x", "x"), std::system_error);
}

TEST(WriteAll, WritesEverythingOrReportsTheError) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // More than a pipe holds at once is written in several parts by a reader on the other side.
    const std::string big(1 << 20, 'x');
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            received.append(buffer, size_t(n));
    });
    EXPECT_EQ(writeAll(fds[1], big.data(), big.size()), 0);
    ::close(fds[1]);
    reader.join();
    EXPECT_EQ(received, big);
    ::close(fds[0]);
    EXPECT_EQ(writeAll(-1, "x", 1), EBADF);
    EXPECT_THROW(writeAllOrThrow(-1, "x", "nowhere"), std::system_error);
}
