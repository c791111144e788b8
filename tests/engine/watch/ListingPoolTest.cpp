#include "watch/ListingPool.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace hv;

namespace {

constexpr int openFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

uint64_t inodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::set<std::string> childNames(const FolderListing& listing) {
    std::set<std::string> names;
    for (const FolderListing::Child& child : listing.children)
        names.insert(child.name);
    return names;
}

} // namespace

// However many threads read ahead, each listing comes back in the place its folder was given, whether the
// folder came with its descriptor or by its path; a path that now names another folder, or nothing, says so.
TEST(ListingPool, HandsListingsBackInTheOrderGiven) {
    test::TempDir dir;
    const std::string root = dir.mkdir("root");
    constexpr int folders = 120;
    for (int i = 0; i < folders; ++i) {
        const std::string name = "f" + std::to_string(i);
        dir.write("root/" + name + "/file", 10);
        for (int j = 0; j < i % 4; ++j)
            dir.mkdir("root/" + name + "/s" + std::to_string(j));
    }
    dir.mkdir("root/other");
    const UniqueFd rootFd(open(root.c_str(), openFlags));
    struct stat rootStat {};
    ASSERT_EQ(fstat(rootFd.get(), &rootStat), 0);
    const std::atomic<bool> stopping{false};
    for (const size_t threads : {size_t(0), size_t(1), size_t(4)}) {
        SCOPED_TRACE(threads);
        ListingPool pool(threads, {rootFd.get(), rootStat.st_dev, std::nullopt}, stopping);
        std::mt19937 random(unsigned(threads) + 1);
        std::vector<int> order(folders);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), random);
        // What is given, in order: the index of a folder, or -1 for a path that names another folder now
        // and -2 for one that names nothing.
        std::vector<int> givens;
        for (const int i : order) {
            givens.push_back(i);
            if (givens.size() % 40 == 7) {
                givens.push_back(-1);
                givens.push_back(-2);
            }
        }
        const auto give = [&](int i) {
            const std::string name = "f" + std::to_string(i);
            FolderListing::Target target;
            if (i == -1)
                target = {{}, "other", inodeOf(root + "/f0")};
            else if (i == -2)
                target = {{}, "gone", 1};
            else if (random() % 2)
                target.fd.reset(open((root + "/" + name).c_str(), openFlags));
            else
                target = {{}, name, inodeOf(root + "/" + name)};
            pool.submit(std::move(target), false);
        };
        size_t given = 0;
        for (size_t taken = 0; taken < givens.size();) {
            while (given < givens.size() && given - taken < pool.window())
                give(givens[given++]);
            const int index = givens[taken++];
            const int error = index == -1 ? ESTALE : index == -2 ? ENOENT : 0;
            const FolderListing listing = pool.take();
            EXPECT_EQ(listing.error, error) << index;
            if (error) continue;
            ASSERT_TRUE(listing.listed) << index;
            std::set<std::string> subfolders;
            for (int j = 0; j < index % 4; ++j)
                subfolders.insert("s" + std::to_string(j));
            EXPECT_EQ(childNames(listing), subfolders) << "f" << index;
        }
    }
}

// Sub-folders beyond the spare descriptors come without one, to be opened by name; what a taken listing held
// is spare again for the next.
TEST(ListingPool, SubFoldersBeyondTheSpareDescriptorsComeWithoutOne) {
    test::TempDir dir;
    const std::string root = dir.mkdir("root");
    for (int j = 0; j < 200; ++j)
        dir.mkdir("root/wide/s" + std::to_string(j));
    dir.write("root/wide/file", 10);
    const UniqueFd rootFd(open(root.c_str(), openFlags));
    struct stat rootStat {};
    ASSERT_EQ(fstat(rootFd.get(), &rootStat), 0);
    const std::atomic<bool> stopping{false};
    ListingPool pool(2, {rootFd.get(), rootStat.st_dev, std::nullopt}, stopping);
    for (int round = 0; round < 2; ++round) {
        pool.submit({{}, "wide", inodeOf(root + "/wide")}, false);
        const FolderListing listing = pool.take();
        ASSERT_EQ(listing.children.size(), 200u);
        size_t opened = 0;
        for (const FolderListing::Child& child : listing.children) {
            if (!child.fd.valid()) {
                EXPECT_EQ(child.inode, 0u);
                continue;
            }
            ++opened;
            EXPECT_EQ(child.inode, inodeOf(root + "/wide/" + child.name));
        }
        EXPECT_GT(opened, 0u) << "round " << round;
        EXPECT_LT(opened, 200u) << "round " << round;
    }
}
