/*
 * Tests for the item context menu. ItemContextMenu::entries builds, for one item of a report
 * model, a list of Entry values, each with a command, title, enabled flag, shortcut and action.
 * The fixture scans a folder report of /data/proj. menuFor hands the builder a preview callback
 * that records paths, plus a file manager that records showItems calls, so every action can be
 * observed. The tests check which commands appear and how they read for the item, the focus and
 * the emptying phase. They also check that each action targets its own item, and that a menu
 * chosen after the item or the report is gone does nothing.
 */
#include "report/ItemContextMenu.h"
#include "ReportFixture.h"
#include "fakes/EventWait.h"
#include "platform/FileManagerActions.h"

#include <gtest/gtest.h>

using hv::ItemContextMenu;
using Command = ItemContextMenu::Command;
using Phase = hv::ReportModel::DeletionPhase;
using namespace std::chrono_literals;

namespace {

// Records each showItems call and ignores property requests, so the show-in-file-manager action
// can be checked by its paths.
class RecordingFileManager final : public hv::FileManagerActions {
public:
    void showItems(const std::vector<std::string>& paths) override { shown.push_back(paths); }
    void showItemProperties(const std::vector<std::string>&) override {}
    std::vector<std::vector<std::string>> shown;
};

std::vector<Command> commandsOf(const std::vector<ItemContextMenu::Entry>& entries) {
    std::vector<Command> commands;
    for (const auto& entry : entries)
        commands.push_back(entry.command);
    return commands;
}

// Throws when the command is absent, so a missing entry fails the test instead of returning a
// dangling reference.
const ItemContextMenu::Entry& entryOf(const std::vector<ItemContextMenu::Entry>& entries, Command command) {
    for (const auto& entry : entries)
        if (entry.command == command) return entry;
    throw std::logic_error("no such entry");
}

class ItemContextMenuTest : public ::testing::Test {
protected:
    // Builds the menu for the item at the relative path. The preview callback appends full paths
    // to previewed.
    std::vector<ItemContextMenu::Entry> menuFor(const std::string& relative) {
        return ItemContextMenu::entries(
            *model, hvtest::at(*model, relative),
            {[this](const std::string& path) { previewed.push_back(path); }, fileManager});
    }

    hvtest::ReportFixture fixture;
    // Root contents: a folder whose name holds & and <, a "docs" folder with an "inner" folder and
    // "a.txt", and "file.bin".
    hv::test::Spec spec = hv::test::Spec::dir(
        "", {hv::test::Spec::dir("Tom & Jerry <3>", {hv::test::Spec::file("cartoon.mkv", 700)}),
             hv::test::Spec::dir("docs", {hv::test::Spec::dir("inner", {hv::test::Spec::file("x", 10)}),
                                          hv::test::Spec::file("a.txt", 50)}),
             hv::test::Spec::file("file.bin", 1000)});
    std::shared_ptr<hv::ReportModel> model = fixture.folderReport("/data/proj", spec);
    std::shared_ptr<RecordingFileManager> fileManager = std::make_shared<RecordingFileManager>();
    std::vector<std::string> previewed;
};

} // namespace

// Which entries a menu offers, and how they read, follow the item, the focus and the emptying phase of the
// moment the menu opens.
TEST_F(ItemContextMenuTest, EntriesFollowTheItemTheFocusAndTheEmptying) {
    // Expand comes first and the Waste-bin collect entry comes last. Items that cannot be expanded
    // get noExpand.
    const std::vector<Command> all{Command::expand, Command::preview, Command::showInFileManager,
                                   Command::openInTerminal, Command::collect};
    const std::vector<Command> noExpand(all.begin() + 1, all.end());
    enum class Setup { none, focusOnDocs, countdown, deleting };
    struct Case {
        const char* what;
        const char* item;
        Setup setup;
        std::vector<Command> commands;
        QString firstTitle;
        QString lastTitle;
        bool collectEnabled;
    };
    const std::vector<Case> cases{
        {"a folder below the focus", "docs", Setup::none, all, "Expand “docs”", "Put “docs” in the Waste bin",
         true},
        {"a file", "file.bin", Setup::none, noExpand, "Preview", "Put “file.bin” in the Waste bin", true},
        {"the focus itself", "docs", Setup::focusOnDocs, noExpand, "Preview", "Put “docs” in the Waste bin",
         true},
        {"the root names the source", "", Setup::none, noExpand, "Preview", "Put “proj” in the Waste bin",
         true},
        {"a folder below a moved focus", "docs/inner", Setup::focusOnDocs, all, "Expand “inner”",
         "Put “inner” in the Waste bin", true},
        {"during the countdown", "docs", Setup::countdown, all, "Expand “docs”",
         "Put “docs” in the Waste bin", false},
        {"while deleting", "docs", Setup::deleting, all, "Expand “docs”", "Put “docs” in the Waste bin",
         false},
        {"a name with & and <", "Tom & Jerry <3>", Setup::none, all, "Expand “Tom & Jerry <3>”",
         "Put “Tom & Jerry <3>” in the Waste bin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh model for each case, so the focus, the collection and the emptying phase of
        // earlier cases do not carry over.
        model = fixture.folderReport("/data/proj", spec);
        switch (c.setup) {
        case Setup::none:
            break;
        case Setup::focusOnDocs:
            model->navigate(hvtest::at(*model, "docs"), std::nullopt, true);
            break;
        case Setup::countdown:
        case Setup::deleting:
            // Collecting a file and starting a permanent deletion puts the model in its countdown.
            // Advancing the fake scheduler by 3 s moves it on to deleting. In both phases the
            // collect entry is shown but disabled.
            model->collect(hvtest::at(*model, "file.bin"));
            model->startDeletion(hv::DeletionMode::permanent);
            if (c.setup == Setup::deleting) fixture.scheduler->advance(3s);
            break;
        }
        const auto entries = menuFor(c.item);
        EXPECT_EQ(commandsOf(entries), c.commands);
        ASSERT_FALSE(entries.empty());
        // Expected titles pass through hvtest::isolatingNames before comparison, because the menu
        // isolates the names inside its titles.
        EXPECT_EQ(entries.front().title, hvtest::isolatingNames(c.firstTitle));
        EXPECT_EQ(entries.back().title, hvtest::isolatingNames(c.lastTitle));
        EXPECT_EQ(entries.back().enabled, c.collectEnabled);
        // Preview always uses Space, and the last entry always uses the menu's collect shortcut.
        EXPECT_EQ(entryOf(entries, Command::preview).shortcut, QKeySequence(Qt::Key_Space));
        EXPECT_EQ(entries.back().shortcut, ItemContextMenu::collectShortcut());
        // Let a running emptying end before the next case's model replaces this one.
        if (c.setup == Setup::countdown) model->cancelDeletion();
        ASSERT_TRUE(hvtest::processEventsUntil([&] { return !model->deletionPhase().isBusy(); }));
    }
}

TEST_F(ItemContextMenuTest, EachEntryActsOnTheItemItWasBuiltFor) {
    const hv::NodeRef docs = hvtest::at(*model, "docs");
    auto entries = menuFor("docs");
    // Every action of a menu built for "docs" must reach docs' full path: the preview callback,
    // the recording file manager and the fixture's terminal fake.
    entryOf(entries, Command::preview).action();
    entryOf(entries, Command::showInFileManager).action();
    entryOf(entries, Command::openInTerminal).action();
    EXPECT_EQ(previewed, std::vector<std::string>{"/data/proj/docs"});
    EXPECT_EQ(fileManager->shown, std::vector<std::vector<std::string>>{{"/data/proj/docs"}});
    EXPECT_EQ(fixture.terminal->folders, std::vector<std::string>{"/data/proj/docs"});

    // Expand is run last, because it moves the focus onto docs and adds one back-stack entry.
    entryOf(entries, Command::expand).action();
    EXPECT_EQ(model->focus(), docs);
    EXPECT_EQ(model->backStack().size(), 1u) << "expanding records history";

    // A file's terminal opens in the folder that holds it; its Waste-bin entry collects it.
    entries = menuFor("docs/a.txt");
    entryOf(entries, Command::openInTerminal).action();
    EXPECT_EQ(fixture.terminal->folders.back(), "/data/proj/docs");
    // The last entry is the collect entry, and it adds the file's full path to the collection.
    entries.back().action();
    ASSERT_EQ(model->collected().size(), 1u);
    EXPECT_EQ(model->collected()[0].path, "/data/proj/docs/a.txt");
}

// Right after a click zoomed into a folder, its menu is the focus's: no expand entry, and the Waste bin
// refuses it with the notice that it is being shown.
TEST_F(ItemContextMenuTest, TheFocusIsRefusedByTheWasteBinWithItsNotice) {
    model->navigate(hvtest::at(*model, "docs"), std::nullopt, true);
    const auto entries = menuFor("docs");
    EXPECT_EQ(entries.front().command, Command::preview);
    // Collecting the focus is refused: nothing is collected, and a notice is set in its place.
    entries.back().action();
    EXPECT_TRUE(model->collected().empty());
    EXPECT_TRUE(model->notice().has_value());
}

// A menu that outlives its report or its item does nothing when chosen late.
TEST_F(ItemContextMenuTest, ALateChoiceAfterTheReportOrItemIsGoneDoesNothing) {
    // Runs only the actions that act through the report. Preview and show-in-file-manager go
    // straight to the recorders.
    const auto actOnReport = [](const std::vector<ItemContextMenu::Entry>& entries) {
        for (const auto& entry : entries)
            if (entry.command != Command::preview && entry.command != Command::showInFileManager)
                entry.action();
    };
    // The item went in a refresh: its folder's listing no longer names it.
    auto entries = menuFor("docs");
    hv::DirectoryEntry kept;
    kept.name = "file.bin";
    kept.size = 1000;
    // A complete listing of the root that names only file.bin drops docs in the refresh. Expand
    // then leaves the focus on the root, and collect adds nothing.
    const hv::RefreshResult refreshed =
        model->tree().applyListing(hv::DirectoryListing{{kept}, true}, model->tree().root());
    model->applyRefresh(refreshed.remap, refreshed.dropped);
    actOnReport(entries);
    EXPECT_EQ(model->focus(), model->tree().root());
    EXPECT_TRUE(model->collected().empty());

    // The report closed.
    entries = menuFor("file.bin");
    // The test's own reference to the report is released before the late choice. The terminal must
    // then receive no folder.
    model.reset();
    actOnReport(entries);
    EXPECT_TRUE(fixture.terminal->folders.empty());
}
