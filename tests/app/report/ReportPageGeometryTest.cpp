#include "report/ReportPageGeometry.h"

#include <gtest/gtest.h>

using hv::ReportPageGeometry;

TEST(ReportPageGeometry, ColumnWidthFollowsThePageBetweenItsBounds) {
    struct Case {
        int width;
        int legend;
        int chart;
    };
    const Case cases[] = {
        {1000, 300, 676}, // 0.3 x 1000 is exactly the lower bound
        {900, 300, 576},  // 270 is raised to 300
        {1200, 360, 816}, // in between: 30 %
        {1267, 380, 863}, // 380.1 is capped
        {2000, 380, 1596},
        {200, 300, 0}, // a page narrower than the column leaves the chart no width, never a negative one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(ReportPageGeometry::legendWidth(c.width), c.legend);
        EXPECT_EQ(ReportPageGeometry::chartWidth(c.width), c.chart);
    }
}

TEST(ReportPageGeometry, RightToLeftMirrorsTheColumnAndKeepsTheInsets) {
    const auto ltr = ReportPageGeometry::place({1000, 700}, Qt::LeftToRight);
    EXPECT_EQ(ltr.column, QRect(24, 60, 300, 700 - 52 - 8 - 22));
    EXPECT_EQ(ltr.chart, QRect(324, 52, 676, 700 - 52 - 12));
    const auto rtl = ReportPageGeometry::place({1000, 700}, Qt::RightToLeft);
    EXPECT_EQ(rtl.column, QRect(1000 - 24 - 300, 60, 300, 618));
    EXPECT_EQ(rtl.chart, QRect(0, 52, 676, 636));
    // The note stays centred under the chart area in both directions, 10 above the bottom.
    EXPECT_EQ(ltr.notePlace({200, 30}), QRect(324 + 238, 700 - 10 - 30, 200, 30));
    EXPECT_EQ(rtl.notePlace({200, 30}), QRect(238, 660, 200, 30));
}
