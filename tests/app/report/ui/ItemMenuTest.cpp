#include "report/ui/ItemMenu.h"
#include "fakes/EventWait.h"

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
    EXPECT_EQ(actions[0]->text(), "Expand “Tom && Jerry <3>”");
    EXPECT_EQ(actions[0]->iconText(), "Expand “Tom & Jerry <3>”") << "what the menu draws";
    EXPECT_EQ(actions[1]->shortcut(), QKeySequence(Qt::Key_Space));
    EXPECT_EQ(actions[2]->text(), "Put “R&&D” in the Waste bin");
    EXPECT_EQ(actions[2]->shortcut(), ItemContextMenu::collectShortcut());
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_TRUE(actions[0]->isEnabled());

    // A chosen entry runs once the menu's own handling is over.
    actions[0]->trigger();
    EXPECT_EQ(chosen, 0);
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return chosen == 1; }));
    actions[1]->trigger(); // no action: nothing happens
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen, 1);
}
