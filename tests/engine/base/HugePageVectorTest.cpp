#include "base/HugePageVector.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace hv;

namespace {

struct Triple {
    uint64_t a;
    uint32_t b;
    uint32_t c;
};

} // namespace

// Growing from the heap into huge pages and on through several of them keeps every element; a shorter
// assign after that starts over in the same storage.
TEST(HugePageVector, GrowthAcrossStorageKindsKeepsEveryElement) {
    constexpr uint32_t count = 300'000; // past 256 KiB and past several huge pages of 16-byte elements
    HugePageVector<Triple> v;
    for (uint32_t i = 0; i < count; ++i)
        v.push_back({uint64_t(i) << 20, i, ~i});
    ASSERT_EQ(v.size(), count);
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_TRUE(v[i].a == uint64_t(i) << 20 && v[i].b == i && v[i].c == ~i) << i;

    v.assign(1000, Triple{7, 8, 9});
    ASSERT_EQ(v.size(), 1000u);
    EXPECT_EQ(v[999].c, 9u);
    v.clear();
    EXPECT_TRUE(v.empty());
    v.assign(count + 5, Triple{1, 2, 3}); // past the capacity: fresh storage, every element set
    EXPECT_EQ(v[count + 4].b, 2u);
    EXPECT_EQ(v[0].a, 1u);
}
