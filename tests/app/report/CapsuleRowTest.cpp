#include "report/CapsuleRow.h"

#include <gtest/gtest.h>

using hv::CapsuleRow;

TEST(CapsuleRowTest, ItemsFollowTheReadingDirection) {
    struct Case {
        const char* what;
        std::vector<double> widths;
        double spacing;
        double padding;
        double width;
        std::vector<double> ltr;
        std::vector<double> rtl;
    };
    const std::vector<Case> cases = {
        // Back then forward: right to left, back is the right-hand button.
        {"history pair", {34, 34}, 0, 4, 76, {4, 38}, {38, 4}},
        // Root symbol, root crumb, separator, "…", separator, focus: the folded folders stay next to the
        // root.
        {"path row",
         {15, 40, 7, 20, 7, 60},
         6,
         16,
         211,
         {16, 37, 83, 96, 122, 135},
         {180, 134, 121, 95, 82, 16}},
        {"one item", {15}, 6, 16, 47, {16}, {16}},
        {"nothing", {}, 6, 16, 32, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CapsuleRow::width(c.widths, c.spacing, c.padding), c.width);
        EXPECT_EQ(CapsuleRow::lefts(c.widths, c.spacing, c.padding, Qt::LeftToRight), c.ltr);
        EXPECT_EQ(CapsuleRow::lefts(c.widths, c.spacing, c.padding, Qt::RightToLeft), c.rtl);
    }
}
