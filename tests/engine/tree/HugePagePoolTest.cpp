#include "tree/HugePagePool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

using namespace hv;

namespace {

void takeFromManyThreads(size_t smallBytes) {
    constexpr size_t sizes[] = {327'680, 262'144};
    constexpr int threads = 4, pagesEach = 40; // several reservations of each size
    HugePagePool pool(smallBytes);
    std::vector<std::vector<std::pair<uint8_t*, size_t>>> taken(threads);
    std::vector<int> dirty(threads, 0);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            for (int i = 0; i < pagesEach; ++i) {
                const size_t bytes = sizes[i % 2];
                auto* page = static_cast<uint8_t*>(pool.take(bytes));
                dirty[t] += std::any_of(page, page + bytes, [](uint8_t b) { return b != 0; });
                std::memset(page, t * pagesEach + i + 1, bytes);
                taken[t].emplace_back(page, bytes);
            }
        });
    for (std::thread& r : running)
        r.join();
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(dirty[t], 0) << "thread " << t;
        for (int i = 0; i < pagesEach; ++i) {
            const auto [page, bytes] = taken[t][size_t(i)];
            const auto stamp = uint8_t(t * pagesEach + i + 1);
            EXPECT_TRUE(std::all_of(page, page + bytes, [&](uint8_t b) { return b == stamp; }))
                << "thread " << t << ", page " << i;
        }
    }
}

} // namespace

// Workers take pages of two sizes at once, across several reservations: every page comes zeroed, and no two
// overlap (each is stamped all over and read back after every thread is done). Also for a pool that hands
// out huge pages from its first page on.
TEST(HugePagePool, PagesTakenAtOnceByManyThreadsAreZeroedAndApart) {
    for (const size_t smallBytes : {HugePagePool::defaultSmallBytes, size_t(0)}) {
        SCOPED_TRACE(smallBytes);
        takeFromManyThreads(smallBytes);
    }
}
