/*
 * Tests for ItemMenu::build, which turns ItemContextMenu entries into a QMenu's actions. Each
 * entry carries a command, a title, a shortcut, an enabled flag, an optional callback and, in the
 * second test, the item's name. The first test checks that titles keep a literal "&", that
 * shortcuts and enabling carry over, and that a triggered callback runs only later from the event
 * loop. The second test checks that an overlong name is cut in its middle within
 * ItemMenu::nameRoom, so the menu stays narrow.
 */
#include "report/ui/ItemMenu.h"
#include "fakes/EventWait.h"

#include <QFontMetricsF>
#include <QMenu>
#include <gtest/gtest.h>

using hv::ItemContextMenu;
using hv::ItemMenu;

// Titles stay plain text: "&" would otherwise turn into a mnemonic and vanish.
TEST(ItemMenuTest, TitlesShowLiterallyWithShortcutsAndEnabling) {
    int chosen = 0;
    const std::vector<ItemContextMenu::Entry> entries{
        {ItemContextMenu::Command::expand, "Expand “Tom & Jerry <3>”", {}, true, [&] { ++chosen; }},
        {ItemContextMenu::Command::preview, "Preview", QKeySequence(Qt::Key_Space), true, {}},
        {ItemContextMenu::Command::collect, "Put “R&D” in the Waste bin", ItemContextMenu::collectShortcut(),
         false, [&] { chosen += 10; }},
    };
    std::unique_ptr<QMenu> menu(ItemMenu::build(entries, nullptr));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    // In text() each "&" is doubled so Qt shows it rather than taking it as a mnemonic. iconText()
    // keeps the title as written.
    EXPECT_EQ(actions[0]->text(), "Expand “Tom && Jerry <3>”");
    EXPECT_EQ(actions[0]->iconText(), "Expand “Tom & Jerry <3>”") << "what the menu draws";
    EXPECT_EQ(actions[1]->shortcut(), QKeySequence(Qt::Key_Space));
    EXPECT_EQ(actions[2]->text(), "Put “R&&D” in the Waste bin");
    EXPECT_EQ(actions[2]->shortcut(), ItemContextMenu::collectShortcut());
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_TRUE(actions[0]->isEnabled());

    // A chosen entry runs once the menu's own handling is over.
    actions[0]->trigger();
    // Right after trigger() the callback has not run yet. It runs only once pending events are
    // processed.
    EXPECT_EQ(chosen, 0);
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return chosen == 1; }));
    actions[1]->trigger(); // no action: nothing happens
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen, 1);
}

// A very long name is cut in its middle; what the entry does, the short names and the shortcut stay, and the
// menu stays far narrower than a laptop screen.
TEST(ItemMenuTest, ALongNameIsCutSoTheEntryAndItsShortcutStayInView) {
    // 240 "n" characters plus ".bin" are far wider than nameRoom, so the title must be cut.
    const QString longName = QString(240, QLatin1Char('n')) + QStringLiteral(".bin");
    const QString shortName = QStringLiteral("a&b.txt");
    const std::vector<ItemContextMenu::Entry> entries{
        {ItemContextMenu::Command::expand, "Expand “" + longName + "”", {}, true, {}, longName},
        {ItemContextMenu::Command::collect,
         "Put “" + longName + "” in the Waste bin",
         ItemContextMenu::collectShortcut(),
         true,
         {},
         longName},
        {ItemContextMenu::Command::collect,
         "Put “" + shortName + "” in the Waste bin",
         {},
         true,
         {},
         shortName},
    };
    std::unique_ptr<QMenu> menu(ItemMenu::build(entries, nullptr));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    const QString cut = actions[1]->iconText();
    EXPECT_TRUE(cut.startsWith("Put “nnn")) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(".bin” in the Waste bin")) << cut.toStdString();
    EXPECT_TRUE(cut.contains(QChar(0x2026)));
    // Only the name part may grow: the cut title is at most the empty-name title plus nameRoom,
    // with 1 px allowed for rounding.
    EXPECT_LE(QFontMetricsF(menu->font()).horizontalAdvance(cut),
              QFontMetricsF(menu->font()).horizontalAdvance("Put “” in the Waste bin") + ItemMenu::nameRoom +
                  1);
    EXPECT_EQ(actions[2]->iconText(), "Put “a&b.txt” in the Waste bin") << "a name that fits stays whole";
    EXPECT_EQ(actions[1]->shortcut(), ItemContextMenu::collectShortcut());
    EXPECT_LT(menu->sizeHint().width(), 800) << "the narrowest laptop screen is 1280 wide";
}
