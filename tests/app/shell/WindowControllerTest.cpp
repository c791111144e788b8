/*
 * Exercises WindowController on real, shown widgets. Each test sets the Motion speed factor to 0
 * so that animated resizes take effect within a turn of the event loop, and sets it back to 1 at
 * the end because the setter is static. Pages are applied on the following event-loop turn.
 * resizeGeneration counts the showPage calls that were applied to an attached, non-full-screen
 * window. The Window helper attaches the same widget twice, so every test using it also covers a
 * repeated attach.
 */
#include "shell/WindowController.h"

#include "look/Motion.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

using hv::AppModel;
using hv::WindowController;

namespace {

struct Window {
    Window() {
        widget.setGeometry(100, 100, 700, 344);
        widget.show();
        controller.attachWindow(&widget);
        controller.attachWindow(&widget);
    }
    QWidget widget;
    WindowController controller;
};

} // namespace

TEST(WindowController, OnlyTheLastAnimatedCallOfOneTurnApplies) {
    // A list of 2 rows is 344 high (254 + 90), so the sources page this test ends on keeps the
    // height the widget already has.
    Motion::setSpeedFactor(0);
    Window w;
    w.controller.showPage(AppModel::Page::report("/a"), 2, false, true);
    w.controller.showPage(AppModel::Page::sources(), 2, false, true);
    // Each call bumps the generation, yet after the next turn only the sources page, the later
    // call, shapes the window: its fixed height of 344 and at least the list's minimum width of
    // 720.
    EXPECT_EQ(w.controller.resizeGeneration(), 2);
    // Nothing moves before the next turn; the limits are relaxed in the meantime.
    EXPECT_EQ(w.widget.size(), QSize(700, 344));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.widget.height(), 344);
    EXPECT_EQ(w.widget.minimumHeight(), 344);
    EXPECT_EQ(w.widget.maximumHeight(), 344);
    EXPECT_GE(w.widget.width(), 720);
    Motion::setSpeedFactor(1);
}

TEST(WindowController, SameFrameOnlySetsTheLimits) {
    Motion::setSpeedFactor(0);
    Window w;
    w.controller.showPage(AppModel::Page::sources(), 2, false, false);
    const QRect frame = w.widget.geometry();
    // The frame is the same, so nothing moves, but the call still counts toward the generation:
    // two calls give 2, as in the test above.
    w.controller.showPage(AppModel::Page::sources(), 2, false, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.widget.geometry(), frame);
    EXPECT_EQ(w.controller.resizeGeneration(), 2);
    EXPECT_EQ(w.widget.maximumHeight(), 344);
    Motion::setSpeedFactor(1);
}

TEST(WindowController, WithoutAWindowNothingIsStored) {
    // No window is attached, so showPage and reapplyPage keep neither the page nor a generation.
    WindowController controller;
    controller.showPage(AppModel::Page::report("/a"), 3, true, false);
    controller.reapplyPage(false);
    EXPECT_FALSE(controller.sizing().currentPage);
    EXPECT_EQ(controller.resizeGeneration(), 0);
}

TEST(WindowController, UsersResizeOnTheSourcesPageIsKept) {
    Motion::setSpeedFactor(0);
    Window w;
    w.controller.showPage(AppModel::Page::sources(), 2, false, false);
    // Lifts the maximum width the sources page set, so the resize to 760 can take effect. Once the
    // resize event is handled, the controller stores 760 as sourcesWidth, and the next sources
    // page keeps it.
    w.widget.setMaximumWidth(QWIDGETSIZE_MAX);
    w.widget.resize(760, w.widget.height());
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.controller.sizing().sourcesWidth);
    EXPECT_EQ(*w.controller.sizing().sourcesWidth, 760);
    w.controller.showPage(AppModel::Page::sources(), 3, false, false);
    EXPECT_EQ(w.widget.width(), 760);
    Motion::setSpeedFactor(1);
}

TEST(WindowController, FullScreenOnlyRecordsThePageUntilItEnds) {
    Motion::setSpeedFactor(0);
    Window w;
    w.controller.showPage(AppModel::Page::sources(), 2, false, false);
    w.widget.showFullScreen();
    QCoreApplication::processEvents();
    // Platforms that cannot go full screen skip the rest of this test.
    if (!w.widget.isFullScreen()) GTEST_SKIP() << "the platform has no full screen";
    // In full screen the limits drop to 480 by 300.
    EXPECT_EQ(w.widget.minimumSize(), QSize(480, 300));
    const QRect full = w.widget.geometry();
    const qint64 generation = w.controller.resizeGeneration();
    // While in full screen, showPage only records the page: the generation and the geometry stay
    // as they were.
    w.controller.showPage(AppModel::Page::report("/a"), 2, false, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.controller.resizeGeneration(), generation);
    EXPECT_EQ(w.widget.geometry(), full);
    ASSERT_TRUE(w.controller.sizing().currentPage);
    EXPECT_TRUE(w.controller.sizing().currentPage->isReport());
    // Leaving full screen applies the recorded page.
    w.widget.showNormal();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_GT(w.controller.resizeGeneration(), generation);
    // The report's minimum, as far as the test screen has room for it.
    EXPECT_EQ(w.widget.minimumSize(),
              QSize(900, 640).boundedTo(w.widget.screen()->availableGeometry().size()));
    Motion::setSpeedFactor(1);
}

TEST(WindowController, ThePageGetsItsHeightBelowTheWindowsMenuBar) {
    Motion::setSpeedFactor(0);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"));
    auto* page = new QWidget;
    window.setCentralWidget(page);
    window.setGeometry(100, 100, 700, 344);
    window.show();
    WindowController controller;
    controller.attachWindow(&window);
    // The inset is the menu bar's height in this window.
    const int bar = WindowController::pageInset(&window);
    ASSERT_GT(bar, 0);
    for (const qint64 rows : {1, 2, 4, 6}) {
        SCOPED_TRACE(rows);
        controller.showPage(AppModel::Page::sources(), rows, false, false);
        QCoreApplication::processEvents();
        // The page below the bar gets the plain list height, 90 per row plus 164 (1 row is 254, 6
        // rows 704), while the window grows by the bar.
        EXPECT_EQ(page->height(), 90 * rows + 164);
    }
    Motion::setSpeedFactor(1);
}
