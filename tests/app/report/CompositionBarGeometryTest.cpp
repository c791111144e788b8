#include "report/CompositionBarGeometry.h"

#include <gtest/gtest.h>

using hv::CompositionBarGeometry::Piece;
using hv::CompositionBarGeometry::pieces;

namespace {

TEST(CompositionBarGeometryTest, PiecesByShare) {
    struct Case {
        const char* name;
        std::vector<uint64_t> sizes;
        double total;
        bool rtl;
        std::vector<Piece> expected;
    };
    // A 100-px bar: a segment of s bytes out of 100 is s px wide.
    const Case cases[] = {
        {"gaps of 2 after wide pieces", {50, 30}, 100, false, {{0, 0, 48}, {1, 50, 28}}},
        {"exactly 1 wide is drawn 1 wide", {1, 10}, 100, false, {{0, 0, 1}, {1, 1, 8}}},
        {"between 1 and 3 is drawn 1 wide", {2, 10}, 100, false, {{0, 0, 1}, {1, 2, 8}}},
        {"an empty segment is not drawn", {0, 10}, 100, false, {{1, 0, 8}}},
        {"right to left mirrors, gaps on the left", {50, 30}, 100, true, {{0, 52, 48}, {1, 22, 28}}},
        {"the rest stays track (a volume's free space)", {20}, 100, false, {{0, 0, 18}}},
        {"a total of 0 counts as 1", {0}, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pieces(c.sizes, c.total, 100, c.rtl), c.expected);
    }
}

TEST(CompositionBarGeometryTest, ASubPixelSegmentShiftsTheNextByItsShare) {
    // 9 of 1000 bytes on a 100-px bar: 0.9 px, not drawn; the next one starts 0.9 px in.
    const std::vector<Piece> p = pieces({9, 500}, 1000, 100, false);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].index, 1u);
    EXPECT_DOUBLE_EQ(p[0].left, 0.9);
    EXPECT_DOUBLE_EQ(p[0].width, 48);
    // Right to left, the same piece ends 0.9 px from the right edge.
    const std::vector<Piece> r = pieces({9, 500}, 1000, 100, true);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_DOUBLE_EQ(r[0].left + r[0].width, 100 - 0.9);
}

} // namespace
