/*
 * Exercises the toolbar's share controls inside real widgets. One test checks ShareToolbarCluster
 * geometry through a share-button shake, both with animations jumping to their end and frame by
 * frame at real speed. Others check where the brand button's popover appears and how it toggles,
 * keyboard focus and accessibility of the share panel, and window shortcuts while a SharePopover
 * holds the keyboard. The fixture moves time by hand through a ManualScheduler over a FakeClock,
 * and the frame tests feed FrameTicker a clock of their own. Pop-ups are closed and deferred
 * deletes flushed before a test checks that one is gone.
 */
#include "services/ui/ShareToolbarCluster.h"

#include "fakes/FakeClock.h"
#include "fakes/FakeEnvironment.h"
#include "fakes/ManualScheduler.h"
#include "kit/AccessibleRoles.h"
#include "kit/FocusRing.h"
#include "look/Appearance.h"
#include "look/FrameTicker.h"
#include "look/Motion.h"
#include "platform/MemoryPreferences.h"
#include "services/AppUpdaterState.h"
#include "services/RemoteSettings.h"
#include "services/ShareModelQueries.h"
#include "services/ShareNudge.h"
#include "services/ui/BrandShareButton.h"
#include "services/ui/RestartToUpdateButton.h"
#include "services/ui/ShareAppButton.h"
#include "services/ui/SharePanel.h"
#include "services/ui/SharePopover.h"
#include "services/ui/ShareTile.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace hv;
using namespace std::chrono_literals;

namespace {

// Gives ShareNudge a share model whose two answers are fixed at false.
struct IdleModel final : ShareModelQueries {
    [[nodiscard]] bool isScanning() const override { return false; }
    [[nodiscard]] bool showsCongratulationsCard() const override { return false; }
};

// Share rules that may suggest and shake at once, on a clock moved by hand.
class ShareToolbarTest : public ::testing::Test {
protected:
    // Speed factor 0 makes animations jump to their end unless a test sets it back to 1.
    void SetUp() override {
        Appearance::setCurrent(&appearance);
        Motion::setSpeedFactor(0);
        environment->set("HV_SHARE_NUDGE", "");
    }
    // Appearance and motion speed are process-wide, so they are reset for the tests that follow.
    void TearDown() override {
        Appearance::setCurrent(nullptr);
        Motion::setSpeedFactor(1);
    }
    // `updates` may be null, which builds a cluster with no updater state.
    [[nodiscard]] ShareToolbarServices services(AppUpdaterState* updates) {
        return {&nudge, *scheduler, *environment, *preferences, updates};
    }
    // Closing can leave the pop-up waiting for deferred deletion; flushing DeferredDelete events
    // lets the following checks see it destroyed.
    static void closePopup(QWidget* popup) {
        popup->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Appearance appearance;
    std::shared_ptr<hvtest::FakeClock> clock = std::make_shared<hvtest::FakeClock>();
    // Declared after `clock`, whose raw pointer it takes, so member initialisation order hands it
    // a clock that already exists.
    std::shared_ptr<hvtest::ManualScheduler> scheduler =
        std::make_shared<hvtest::ManualScheduler>(clock.get());
    std::shared_ptr<hvtest::FakeEnvironment> environment = std::make_shared<hvtest::FakeEnvironment>();
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    // Built last from the members above, with fresh remote settings and the idle model.
    ShareNudge nudge{{preferences, clock, scheduler, environment, std::make_shared<RemoteSettings>(),
                      std::make_shared<IdleModel>()}};
};

TEST_F(ShareToolbarTest, ClusterKeepsItsWidthAndTrailingEdgeThroughAShake) {
    struct Case {
        const char* name;
        bool showsBrand;
        bool updateReady;
    };
    for (const Case& c : {Case{"share only", false, false}, Case{"with brand", true, false},
                          Case{"update ready, no brand", false, true}, Case{"everything", true, true}}) {
        SCOPED_TRACE(c.name);
        AppUpdaterState updates;
        QWidget toolbar;
        // The 8 is the gap kept after the share button: for a cluster 200 wide, the button's
        // right() is 200 - 1 - 8 = 191.
        auto* cluster = new ShareToolbarCluster(c.showsBrand, 8, services(&updates), &toolbar);
        toolbar.resize(800, 52);
        toolbar.show();
        // The update becomes ready after the toolbar is shown, so the restart button must appear
        // in response.
        if (c.updateReady) updates.setReady({QStringLiteral("1.0.2"), [] {}});
        // The cluster is sized to its hint but never below its minimum, and the layout is
        // activated so geometry is settled before anything is measured.
        cluster->resize(cluster->sizeHint().expandedTo(cluster->minimumSize()));
        cluster->layout()->activate();
        EXPECT_EQ(cluster->brandButton() != nullptr, c.showsBrand);
        EXPECT_EQ(cluster->findChildren<BrandShareButton*>().size(), c.showsBrand ? 1 : 0);
        EXPECT_EQ(cluster->restartButton()->isVisibleTo(cluster), c.updateReady);

        ShareAppButton* share = cluster->shareButton();
        const int width = cluster->width();
        const int trailing = share->geometry().right();
        EXPECT_EQ(trailing, width - 1 - 8);

        // With speed factor 0, 100 ms into the shake the label is already fully expanded.
        nudge.pulseAttention(0, 2);
        scheduler->advance(100ms);
        cluster->layout()->activate();
        ASSERT_TRUE(share->controller().isExpanded());
        // The width and right edge do not change, so the cluster already held room for the
        // expanded label before the shake.
        EXPECT_EQ(cluster->width(), width);
        EXPECT_EQ(share->geometry().right(), trailing);
        EXPECT_EQ(share->width(), ShareAppButton::expandedWidth());
        // The reserve is exactly the expanded row and the expand spring's overshoot: its first item starts
        // that little room after the cluster's leading edge.
        QWidget* first = c.updateReady  ? static_cast<QWidget*>(cluster->restartButton())
                         : c.showsBrand ? static_cast<QWidget*>(cluster->brandButton())
                                        : share;
        EXPECT_EQ(first->mapTo(cluster, QPoint()).x(), ShareAppButton::overshootRoom());

        // After 5 s the shake is over and the label has collapsed, yet the cluster's width and
        // trailing edge stay where they were.
        scheduler->advance(5s);
        cluster->layout()->activate();
        ASSERT_FALSE(share->controller().isExpanded());
        EXPECT_EQ(cluster->width(), width);
        EXPECT_EQ(share->geometry().right(), trailing);
    }
}

// Frame by frame through a whole shake, springs and overshoot included, nothing in the toolbar moves but the
// label's leading edge, and the label never leaves the cluster.
TEST_F(ShareToolbarTest, NothingMovesWhileTheLabelSpringsOpenAndShut) {
    // Real speed, so the springs run across frames.
    Motion::setSpeedFactor(1);
    double now = 10;
    // The clock captures `now` by reference, which is why it is cleared at the end before `now`
    // goes out of scope.
    FrameTicker::shared().setClock([&now] { return now; });
    QWidget toolbar;
    auto* cluster = new ShareToolbarCluster(true, 8, services(nullptr), &toolbar);
    toolbar.resize(800, 52);
    toolbar.show();
    cluster->resize(cluster->sizeHint().expandedTo(cluster->minimumSize()));
    cluster->layout()->activate();
    ShareAppButton* share = cluster->shareButton();
    const int width = cluster->width();
    const int trailing = share->geometry().right();
    bool overshot = false;

    nudge.pulseAttention(0, 1);
    scheduler->advance(0ms);
    // 240 frames at 60 per second cover 4 s; at frame 120 (2 s) the scheduler ends the shake.
    for (int frame = 0; frame < 4 * 60; ++frame) {
        if (frame == 2 * 60) scheduler->advance(1800ms); // the shake's end: the label collapses
        now += 1.0 / 60;
        FrameTicker::shared().tick();
        cluster->layout()->activate();
        SCOPED_TRACE(frame);
        EXPECT_EQ(cluster->width(), width);
        EXPECT_EQ(share->geometry().right(), trailing);
        // Even during overshoot the brand button never goes left of the cluster, so the label
        // stays inside it.
        EXPECT_GE(cluster->brandButton()->x(), 0);
        overshot = overshot || share->width() > ShareAppButton::expandedWidth();
    }
    // At least one frame must be wider than the expanded width, which proves the overshoot really
    // happened.
    EXPECT_TRUE(overshot);
    EXPECT_EQ(share->width(), 30);
    FrameTicker::shared().setClock({});
}

TEST_F(ShareToolbarTest, BrandButtonOpensTheAppPanelBelowItselfAndASecondClickCloses) {
    QWidget toolbar;
    toolbar.resize(400, 52);
    auto* brand = new BrandShareButton(*preferences, &toolbar);
    // A fixed position inside a 400-wide toolbar gives the popover a known anchor.
    brand->setGeometry(QRect(QPoint(120, 11), brand->sizeHint()));
    toolbar.show();

    QTest::mouseClick(brand, Qt::LeftButton, {}, brand->rect().center());
    ASSERT_TRUE(brand->isPresented());
    SharePopover* popup = brand->popup();
    auto* panel = popup->findChild<SharePanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->content(), ShareContent::app());
    EXPECT_FALSE(panel->isNudge());
    // The arrow points at the button's bottom centre.
    const QPoint tip = popup->mapToGlobal(popup->arrowTip());
    const QPoint foot = brand->mapToGlobal(QPoint(brand->width() / 2, brand->height()));
    EXPECT_NEAR(tip.x(), foot.x(), 1);
    EXPECT_NEAR(tip.y(), foot.y(), 3);

    // The button's own click while open closes (a press outside a real pop-up closes it the same way).
    brand->click();
    // Deferred deletes are flushed so the closed popover is destroyed before presentation is
    // checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(brand->isPresented());
    brand->click();
    ASSERT_TRUE(brand->isPresented());
    // Closing the pop-up directly must clear the presented state, just as a second click does.
    closePopup(brand->popup());
    EXPECT_FALSE(brand->isPresented());
}

// Opened from the keyboard the panel has it: its first tile has the focus (with its ring), Tab goes on to the
// next, space shares. A screen reader finds the panel among the app's windows, as a dialog named as the
// panel's title, holding the twelve tiles as named buttons (Qt leaves pop-ups out of the application).
TEST_F(ShareToolbarTest, TheSharePanelIsReachedByTabAndFoundByScreenReaders) {
    AccessibleRoles::install();
    // The application's interface as the app makes it, after the install (an earlier test may have asked).
    QAccessible::deleteAccessibleInterface(
        QAccessible::uniqueId(QAccessible::queryAccessibleInterface(qApp)));
    // Tracking has to be on for FocusRing::isShown to report the ring on the first tile.
    FocusRing::track();
    QWidget toolbar;
    toolbar.resize(400, 52);
    auto* brand = new BrandShareButton(*preferences, &toolbar);
    brand->setGeometry(QRect(QPoint(120, 11), brand->sizeHint()));
    toolbar.show();
    // The toolbar must be the active window for the focus and key events below to reach it.
    QApplication::setActiveWindow(&toolbar);
    brand->setFocus(Qt::TabFocusReason);
    // Space on the focused brand button opens the panel from the keyboard, the path that should
    // hand it focus.
    QTest::keyClick(brand, Qt::Key_Space);
    ASSERT_TRUE(brand->isPresented());
    SharePopover* popup = brand->popup();
    const std::vector<ShareTile*>& tiles = popup->findChild<SharePanel*>()->tiles();
    EXPECT_EQ(QApplication::focusWidget(), tiles[0]);
    EXPECT_TRUE(FocusRing::isShown(*tiles[0]));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tiles[1]);

    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    QAccessibleInterface* panel = nullptr;
    // The popover is searched for among the application's accessible children by the object each
    // one wraps.
    for (int i = 0; i < app->childCount(); ++i)
        if (app->child(i) && app->child(i)->object() == popup) panel = app->child(i);
    ASSERT_NE(panel, nullptr) << "the panel is one of the application's children";
    // The panel must be the application's last child and must name the application as its parent.
    EXPECT_EQ(app->indexOfChild(panel), app->childCount() - 1);
    EXPECT_EQ(panel->parent(), app);
    EXPECT_EQ(panel->role(), QAccessible::Dialog);
    EXPECT_EQ(panel->text(QAccessible::Name), QStringLiteral("Share Halvenmoor"));
    std::vector<QString> buttons;
    // A depth-first walk collects the names of every accessible button in tree order.
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (child->role() == QAccessible::Button) buttons.push_back(child->text(QAccessible::Name));
            walk(child);
        }
    };
    walk(panel);
    std::vector<QString> names;
    for (const ShareTile* tile : tiles)
        names.push_back(tile->target().name);
    // Matching the tiles' own names in order means each tile appears once, as a button, in its
    // on-screen order.
    EXPECT_EQ(buttons, names);

    closePopup(popup);
    // After closing, no child of the application may still wrap a SharePopover.
    for (int i = 0; i < app->childCount(); ++i)
        EXPECT_EQ(qobject_cast<SharePopover*>(app->child(i)->object()), nullptr) << "gone with the panel";
}

// A pop-up takes every key; the window's commands and menus still answer to theirs while a share panel is up
// (it opened by itself, so the person never chose to leave the window), and the panel closes.
TEST_F(ShareToolbarTest, TheWindowsKeysWorkWhileASharePanelIsUp) {
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* ran;
    };
    // Escape must run nothing, yet it still closes the panel.
    const Case cases[] = {
        {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier, "quit"},
        {"Ctrl+,", Qt::Key_Comma, Qt::ControlModifier, "settings"},
        {"Alt+F", Qt::Key_F, Qt::AltModifier, "file menu"},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own window, menu and actions, so nothing carries over from the case
        // before.
        QMainWindow window;
        std::string ran;
        QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
        // Alt+F counts as handled when the File menu is about to show.
        QObject::connect(file, &QMenu::aboutToShow, [&] { ran = "file menu"; });
        QAction* quit = file->addAction(QStringLiteral("Quit"));
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        QObject::connect(quit, &QAction::triggered, [&] { ran = "quit"; });
        QAction* settings = file->addAction(QStringLiteral("Settings…"));
        settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QObject::connect(settings, &QAction::triggered, [&] { ran = "settings"; });
        auto* anchor = new QWidget;
        window.setCentralWidget(anchor);
        window.resize(500, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // QPointer turns null if the popover is deleted, so the check below accepts either a
        // deleted or a hidden panel.
        QPointer<SharePopover> popup = new SharePopover(new QWidget, anchor);
        popup->popUp();
        // Being the active pop-up means the popover receives the keys, so each key is sent to it
        // rather than to the window.
        ASSERT_EQ(QApplication::activePopupWidget(), popup.data());

        QTest::keyClick(popup.data(), c.key, c.modifiers);
        // Processing events lets queued shortcut and menu handling run before the outcome is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, c.ran);
        EXPECT_TRUE(!popup || !popup->isVisible()) << "the panel closes";
        // Any pop-up still open, such as a menu opened by the key, is closed so the next case
        // starts with none.
        if (QWidget* open = QApplication::activePopupWidget()) open->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
