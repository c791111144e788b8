/*
 * Table tests of WindowSizing::computeTarget, a pure function. It takes a State carried from call
 * to call and a Request describing the page, the source count, grid or list, the current frame,
 * two optional screens and an inset. It returns a target frame with its minimum and maximum sizes
 * and updates the State as it goes. Several tests chain calls on one State to show what it keeps:
 * the last report frame, and the user's list width. The numbers trace the sizing rules: list
 * heights per row, caps taken from the screen, report placement, keeping the frame on screen, and
 * fitting the report into small client areas.
 */
#include "shell/WindowSizing.h"

#include <gtest/gtest.h>

using hv::AppModel;
using hv::WindowSizing;

namespace {

// 2000 wide, so only the height can cap anything.
QRectF screenOfHeight(double height) {
    return QRectF(0, 0, 2000, height);
}

// One sources-page case: the source count, the layout, an optional screen, and the expected frame
// size.
struct Case {
    const char* name;
    qint64 rows;
    bool grid;
    std::optional<QRectF> screen;
    double width;
    double height;
};

} // namespace

TEST(WindowSizing, SourcesPageSizeByRowsLayoutAndScreen) {
    // A list is 254 high for 1 row plus 90 per further row, with rows taken as 1 to 6 (6 gives
    // 704). With a screen, the page shrinks to the whole rows that fit in screen height minus 40,
    // never below 254: 635 − 40 = 595 fits 4 rows, which is 524. The list width is 1000. A grid is
    // 420 high, cut to screen height minus 40 but not below 300 (400 gives 360, 320 gives 300).
    // Here grids of 1, 2 and 3 are 680, 996 and 1312 wide.
    const Case cases[] = {
        {"grid of 2, screen 900 high", 2, true, screenOfHeight(900), 996, 420},
        {"list of 5, tall screen", 5, false, screenOfHeight(654), 1000, 614},
        // Capped: the page of the rows that fit whole (3 rows in 460), the others scroll in.
        {"list of 5, screen 500 high", 5, false, screenOfHeight(500), 1000, 434},
        {"list of 6 on a 1280x720 screen", 6, false, screenOfHeight(635), 1000, 524},
        {"list of 0 counts as 1", 0, false, screenOfHeight(1200), 1000, 254},
        {"list of 9 counts as 6", 9, false, screenOfHeight(1200), 1000, 704},
        {"list never below 254", 3, false, screenOfHeight(200), 1000, 254},
        {"grid on a low screen", 1, true, screenOfHeight(320), 680, 300},
        {"grid between the bounds", 3, true, screenOfHeight(400), 1312, 360},
        {"grid without a screen", 2, true, std::nullopt, 996, 420},
        {"list without a screen is not capped", 6, false, std::nullopt, 1000, 704},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowSizing::State state;
        WindowSizing::Request request{AppModel::Page::sources(),  c.rows,   c.grid,
                                      QRectF(100, 100, 700, 400), c.screen, c.screen};
        // The screen here only bounds the height; x and y are checked elsewhere.
        request.windowScreen = std::nullopt;
        const WindowSizing::Target target = WindowSizing::computeTarget(state, request);
        EXPECT_EQ(target.frame.size(), QSizeF(c.width, c.height));
        // The minimum and maximum heights equal the target, so the sources page has a fixed
        // height.
        EXPECT_EQ(target.minimum.height(), c.height);
        EXPECT_EQ(target.maximum.height(), c.height);
        // A grid's minimum width is (sources + 1) × 230 + 48, counting at least one source: 2
        // gives 738. A list's minimum width is 720.
        EXPECT_EQ(target.minimum.width(), c.grid ? (std::max<qint64>(c.rows, 1) + 1) * 230 + 48 : 720);
    }
}

TEST(WindowSizing, FirstReportKeepsCentreLineAndTopEdge) {
    WindowSizing::State state;
    const QRectF sources(200, 466, 1000, 434); // centre x 700
    (void)WindowSizing::computeTarget(
        state, {AppModel::Page::sources(), 5, false, sources, std::nullopt, std::nullopt});
    const WindowSizing::Target report = WindowSizing::computeTarget(
        state, {AppModel::Page::report("/data"), 5, false, sources, std::nullopt, std::nullopt});
    // The report is 1166 wide and centred on x 700, so x = 700 − 583 = 117. The top edge stays at
    // 466, and the preferred height is 803.
    EXPECT_EQ(report.frame, QRectF(117, 466, 1166, 803));
    EXPECT_EQ(report.minimum, QSizeF(900, 640));
    // A report page has no maximum size.
    EXPECT_EQ(report.maximum, QSizeF(WindowSizing::unlimited, WindowSizing::unlimited));
}

TEST(WindowSizing, ReportFrameIsRememberedWhenLeavingForTheSources) {
    WindowSizing::State state;
    const QRectF sources(200, 100, 1000, 434);
    (void)WindowSizing::computeTarget(
        state, {AppModel::Page::sources(), 2, false, sources, std::nullopt, std::nullopt});
    (void)WindowSizing::computeTarget(
        state, {AppModel::Page::report("/a"), 2, false, sources, std::nullopt, std::nullopt});
    // The user resized the report; going back stores that frame, the next report (another source) reuses it.
    const QRectF resized(50, 60, 1300, 900);
    (void)WindowSizing::computeTarget(
        state, {AppModel::Page::sources(), 2, false, resized, std::nullopt, std::nullopt});
    // Going from the report back to the sources stored the frame that was current at that point,
    // the user's resized one.
    ASSERT_TRUE(state.reportFrame);
    EXPECT_EQ(*state.reportFrame, resized);
    const auto again = WindowSizing::computeTarget(
        state, {AppModel::Page::report("/b"), 2, false, sources, std::nullopt, std::nullopt});
    // The next report, for another source, opens at the stored frame instead of the centred
    // default.
    EXPECT_EQ(again.frame, resized);
    // Report to report does not take the frame.
    (void)WindowSizing::computeTarget(
        state, {AppModel::Page::report("/a"), 2, false, QRectF(0, 0, 999, 999), std::nullopt, std::nullopt});
    EXPECT_EQ(*state.reportFrame, resized);
}

TEST(WindowSizing, UserWidthSurvivesInListFormAndResetsForTheGrid) {
    WindowSizing::State state;
    const QRectF frame(0, 0, 1000, 614);
    (void)WindowSizing::computeTarget(
        state, {AppModel::Page::sources(), 5, false, frame, std::nullopt, std::nullopt});
    state.sourcesWidth = 1200; // the user's resize
    const auto moreSources = WindowSizing::computeTarget(
        state, {AppModel::Page::sources(), 6, false, frame, std::nullopt, std::nullopt});
    // In list form the user's width survives a change from 5 to 6 rows.
    EXPECT_EQ(moreSources.frame.width(), 1200);
    (void)WindowSizing::computeTarget(
        state, {AppModel::Page::report("/a"), 6, false, frame, std::nullopt, std::nullopt});
    const auto back = WindowSizing::computeTarget(
        state, {AppModel::Page::sources(), 6, false, frame, std::nullopt, std::nullopt});
    // It also survives a trip to a report and back.
    EXPECT_EQ(back.frame.width(), 1200);
    const auto grid = WindowSizing::computeTarget(
        state, {AppModel::Page::sources(), 2, true, frame, std::nullopt, std::nullopt});
    // The grid ignores the stored width and takes its own width for 2 sources.
    EXPECT_EQ(grid.frame.width(), 996);
    state.sourcesWidth = 1100;
    const auto gridOfThree = WindowSizing::computeTarget(
        state, {AppModel::Page::sources(), 3, true, frame, std::nullopt, std::nullopt});
    // It still does so after a new width of 1100 has been stored: 3 sources give 1312.
    EXPECT_EQ(gridOfThree.frame.width(), 1312);
}

TEST(WindowSizing, WidthIsCappedByTheScreenButNeverBelowTheMinimum) {
    WindowSizing::State state;
    // The state is primed as if the list layout had been shown with a user width of 1500.
    state.sourcesLayoutKey = QStringLiteral("list");
    state.sourcesWidth = 1500;
    const QRectF screen(0, 0, 1200, 1000);
    const auto capped = WindowSizing::computeTarget(
        state, {AppModel::Page::sources(), 2, false, QRectF(0, 0, 1000, 344), screen, screen});
    // The width is capped 20 below the screen's 1200.
    EXPECT_EQ(capped.frame.width(), 1180);
    const QRectF narrow(0, 0, 600, 1000);
    const auto minimum = WindowSizing::computeTarget(
        state, {AppModel::Page::sources(), 2, false, QRectF(0, 0, 1000, 344), narrow, narrow});
    // 600 − 20 would be 580, but the list minimum of 720 wins even though it overflows the screen.
    EXPECT_EQ(minimum.frame.width(), 720);
}

TEST(WindowSizing, TargetIsKeptOnScreenWithTheTitleBarReachable) {
    const QRectF screen(0, 30, 1400, 870); // a panel above; the list of 3 is 434 high
    const QRectF low(0, 30, 1400, 600);
    struct Placement {
        const char* name;
        QRectF frame;
        AppModel::Page page;
        QRectF screen;
        QPointF topLeft;
    };
    // The screen's bottom is 900 and its right edge 1400. Each frame is 1000 by 434, the list size
    // for 3 rows, so only the position changes: 900 − 434 = 466, and 1400 − 1000 = 400.
    const Placement cases[] = {
        {"fits: unchanged", QRectF(200, 100, 1000, 434), AppModel::Page::sources(), screen,
         QPointF(200, 100)},
        {"below the bottom: moved up", QRectF(200, 700, 1000, 434), AppModel::Page::sources(), screen,
         QPointF(200, 466)},
        {"beyond the right: moved left", QRectF(900, 100, 1000, 434), AppModel::Page::sources(), screen,
         QPointF(400, 100)},
        {"beyond the left: moved right", QRectF(-300, 100, 1000, 434), AppModel::Page::sources(), screen,
         QPointF(0, 100)},
        {"above the top: moved down", QRectF(200, -50, 1000, 434), AppModel::Page::sources(), screen,
         QPointF(200, 30)},
        // The report is taller than the screen: it takes the screen's height, its top edge at the top.
        {"taller than the screen: top inside", QRectF(200, 100, 1000, 434), AppModel::Page::report("/a"), low,
         QPointF(117, 30)},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.name);
        WindowSizing::State state;
        const auto target =
            WindowSizing::computeTarget(state, {c.page, 3, false, c.frame, c.screen, c.screen});
        EXPECT_EQ(target.frame.topLeft(), c.topLeft);
    }
}

TEST(WindowSizing, MenuBarInTheWindowComesOnTopOfThePageHeight) {
    // A 21-px bar above the page: the page keeps its own height and the window grows by the bar.
    struct InsetCase {
        const char* name;
        AppModel::Page page;
        qint64 rows;
        bool grid;
        std::optional<QRectF> screen;
        double height;
        double minimumHeight;
    };
    const InsetCase cases[] = {
        {"list of 1", AppModel::Page::sources(), 1, false, screenOfHeight(1200), 254 + 21, 254 + 21},
        {"list of 6", AppModel::Page::sources(), 6, false, screenOfHeight(1200), 704 + 21, 704 + 21},
        {"grid", AppModel::Page::sources(), 2, true, screenOfHeight(1200), 420 + 21, 420 + 21},
        // The screen's cap applies to the page below the bar: 500 − 21 − 40 = 439, room for 3 whole rows.
        {"list capped by the screen", AppModel::Page::sources(), 5, false, screenOfHeight(500), 434 + 21,
         434 + 21},
        {"first report", AppModel::Page::report("/a"), 1, false, std::nullopt, 803 + 21, 640 + 21},
    };
    for (const InsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        WindowSizing::State state;
        WindowSizing::Request request{c.page,       c.rows,  c.grid, QRectF(100, 100, 700, 400),
                                      std::nullopt, c.screen};
        // 21 is added to the frame height and to the minimum height. The report's 803 and 640
        // become 824 and 661.
        request.inset = 21;
        const WindowSizing::Target target = WindowSizing::computeTarget(state, request);
        EXPECT_EQ(target.frame.height(), c.height);
        EXPECT_EQ(target.minimum.height(), c.minimumHeight);
    }
}

// The report's size is a preference: on common laptop screens (and a large one at scale 2) the window and its
// minimum fit the usable area, first time and with a frame remembered from a larger screen alike; on a large
// screen nothing changes. The areas are client areas: a 27-px panel and a 37-px title bar taken off.
TEST(WindowSizing, ReportFitsTheScreenItOpensOn) {
    struct Fit {
        const char* name;
        QRectF screen;
        std::optional<QRectF> remembered;
        QSizeF size;
        QSizeF minimum;
    };
    const QRectF big(0, 0, 1500, 1200);
    // On a large screen the report is its preferred 803 + 21 = 824 high. Smaller client areas cut
    // the height (736, 704, 656), and once the area is lower than 661 the minimum height too. A
    // remembered 1400-wide frame is cut to the screen's 1280. An 800 by 560 area caps the minimum
    // width as well.
    const Fit cases[] = {
        {"1280x800", QRectF(0, 64, 1280, 736), std::nullopt, QSizeF(1166, 736), QSizeF(900, 661)},
        {"1366x768", QRectF(0, 64, 1366, 704), std::nullopt, QSizeF(1166, 704), QSizeF(900, 661)},
        {"1280x720 (or 2560x1440 at scale 2)", QRectF(0, 64, 1280, 656), std::nullopt, QSizeF(1166, 656),
         QSizeF(900, 656)},
        {"remembered from a larger screen", QRectF(0, 64, 1280, 656), QRectF(-40, 0, 1400, 1000),
         QSizeF(1280, 656), QSizeF(900, 656)},
        {"a narrow screen caps the minimum width too", QRectF(0, 64, 800, 560), std::nullopt,
         QSizeF(800, 560), QSizeF(800, 560)},
        {"large screen: the preferred size", big, std::nullopt, QSizeF(1166, 824), QSizeF(900, 661)},
    };
    for (const Fit& c : cases) {
        SCOPED_TRACE(c.name);
        WindowSizing::State state;
        // A report frame remembered from an earlier session, or none for the first report.
        state.reportFrame = c.remembered;
        WindowSizing::Request request{AppModel::Page::report("/a"), 1,        false,
                                      QRectF(100, 300, 1000, 275),  c.screen, c.screen};
        request.inset = 21;
        const WindowSizing::Target target = WindowSizing::computeTarget(state, request);
        EXPECT_EQ(target.frame.size(), c.size);
        EXPECT_EQ(target.minimum, c.minimum);
        // The whole frame, not just its size, has to lie inside the client area.
        EXPECT_TRUE(c.screen.contains(target.frame))
            << "frame " << target.frame.x() << "," << target.frame.y();
    }
}
