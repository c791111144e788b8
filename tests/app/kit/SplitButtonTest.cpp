/*
 * Tests SplitButton: the widths of its main and chevron segments, what each click does, the menu
 * the chevron opens, an action that deletes its own button, and right-to-left mirroring. The
 * button takes a title, a minimum title width, a callback for the main segment, and a factory that
 * returns the menu entries. The tests count calls to that factory to see when the menu is built.
 */
#include "KitFixture.h"

#include "kit/SegmentButton.h"
#include "kit/SplitButton.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>

namespace {

// Returns four entries: an enabled item, two separators in a row, and a disabled item whose title
// holds an ampersand. When a counter is passed, it is incremented on each call, so a test can tell
// how often the menu was built; the default null skips counting.
std::vector<MenuEntry> sampleEntries(int* built = nullptr) {
    if (built) ++*built;
    return {MenuEntry::item(QStringLiteral("Rescan"), true, [] {}), MenuEntry::separator(),
            MenuEntry::separator(), MenuEntry::item(QStringLiteral("Clear Scan & Cache"), false, [] {})};
}

} // namespace

TEST_F(KitTest, SplitButtonSizes) {
    SplitButton shortTitle(
        QStringLiteral("Scan"), 64, [] {}, [] { return sampleEntries(); });
    shortTitle.adjustSize();
    EXPECT_EQ(shortTitle.capsuleRect().height(), 30);
    EXPECT_EQ(shortTitle.mainSegment()->width(), 64) << "at least the minimum title width";
    EXPECT_EQ(shortTitle.chevronSegment()->width(), 30);
    // 95 units in all: the 64-unit main segment, one unit between the segments, and the 30-unit
    // chevron.
    EXPECT_EQ(shortTitle.capsuleRect().width(), 64 + 1 + 30);

    SplitButton longTitle(
        QStringLiteral("View the Previous Scan of This Folder"), 64, [] {}, [] { return sampleEntries(); });
    longTitle.adjustSize();
    EXPECT_GT(longTitle.mainSegment()->width(), 64) << "a long title widens the main segment, never cut";
    EXPECT_EQ(longTitle.chevronSegment()->width(), 30);
    EXPECT_EQ(longTitle.capsuleRect().width(), longTitle.mainSegment()->width() + 1 + 30);
}

TEST_F(KitTest, SplitButtonMenuOpensBelowWithEntriesAsGiven) {
    QWidget window;
    window.resize(400, 300);
    int built = 0;
    int mainRuns = 0;
    // Parented to the window, so the window deletes the button when the test ends.
    auto* button = new SplitButton(
        QStringLiteral("Scan"), 64, [&] { ++mainRuns; }, [&] { return sampleEntries(&built); }, &window);
    button->move(40, 50);
    window.show();
    // Waiting until the window is exposed gives real on-screen geometry for the clicks and for
    // mapToGlobal.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(button->mainSegment(), Qt::LeftButton, {}, button->mainSegment()->rect().center());
    EXPECT_EQ(mainRuns, 1);
    EXPECT_EQ(built, 0) << "the main segment does not build the menu";

    QTest::mouseClick(button->chevronSegment(), Qt::LeftButton, {},
                      button->chevronSegment()->rect().center());
    // activePopupWidget is the open menu; qobject_cast yields null if nothing is open or the popup
    // is not a QMenu.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(built, 1);
    // The menu's top-left corner is 4 px below the capsule's bottom-left corner.
    const QRectF capsule = button->capsuleRect();
    // For a capsule whose left is 0 and bottom is 30, the menu's top-left must map from (0, 34).
    EXPECT_EQ(menu->pos(), button->mapToGlobal(QPoint(int(capsule.left()), int(capsule.bottom()) + 4)));

    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4) << "two separators in a row stay two";
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Rescan"));
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_FALSE(actions[3]->isEnabled()) << "disabled exactly as the entry says";
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Clear Scan && Cache"))
        << "shown with one ampersand, no mnemonic";
    menu->close();

    // Every click builds the menu afresh.
    QTest::mouseClick(button->chevronSegment(), Qt::LeftButton, {},
                      button->chevronSegment()->rect().center());
    EXPECT_EQ(built, 2);
    // Closes whatever popup the second click opened, so it does not outlive the test.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();

    button->hide();
    // popUpMenu returns the menu it opens, so it can be checked without a click; for a hidden
    // button it returns null.
    EXPECT_EQ(button->popUpMenu(), nullptr) << "a hidden button opens nothing";
}

TEST_F(KitTest, AnActionMayRemoveItsOwnButton) {
    QWidget window;
    window.resize(400, 300);
    // The QPointers become null once their objects are deleted, so the action and the final check
    // can test them safely.
    QPointer<SplitButton> button;
    QPointer<QMenu> openMenu;
    bool ran = false;
    bool menuOpenWhileRunning = true;
    const auto entries = [&] {
        return std::vector<MenuEntry>{MenuEntry::item(QStringLiteral("Clear"), true, [&] {
            ran = true;
            menuOpenWhileRunning = openMenu && openMenu->isVisible();
            delete button.data(); // the row with this button goes away
        })};
    };
    button = new SplitButton(
        QStringLiteral("View"), 64, [] {}, entries, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The menu is opened directly, so the window's layout plays no part.
    openMenu = button->popUpMenu();
    ASSERT_NE(openMenu, nullptr);
    // Choose the item the way a person does: the menu closes first, then the action runs.
    QTest::keyClick(openMenu, Qt::Key_Down);
    QTest::keyClick(openMenu, Qt::Key_Return);
    EXPECT_FALSE(ran) << "not while the menu is handling the key";
    // The action runs only once the posted events are delivered.
    QCoreApplication::processEvents();
    // Flushes any pending deferred deletions, so an object scheduled with deleteLater during the
    // action is gone before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(menuOpenWhileRunning);
    EXPECT_TRUE(button.isNull());
}

TEST_F(KitTest, SplitButtonMirrorsInRightToLeftLayouts) {
    SplitButton button(
        QStringLiteral("Scan"), 64, [] {}, [] { return sampleEntries(); });
    button.setLayoutDirection(Qt::RightToLeft);
    button.adjustSize();
    // In right-to-left order, the chevron sits to the left of the main segment.
    EXPECT_LT(button.chevronSegment()->x(), button.mainSegment()->x());
    // The outer ends stay round: the main segment's right end, the chevron's left end.
    EXPECT_EQ(button.mainSegment()->drawnEdges(), (SegmentEdges{false, true}));
    EXPECT_EQ(button.chevronSegment()->drawnEdges(), (SegmentEdges{true, false}));
}
