/*
 * Tests AppShell: the launch sequence, the main, Settings and About windows, the menus and their
 * shortcuts, and whether a quit goes ahead. The ShellTest fixture supplies the fakes the tests
 * read and script. log lists the launch steps, and prompter records each shown warning (shown),
 * its later revisions, and the scripted answers. exits and shutdown->calls count the quits that
 * went through. harness.scheduler advances time by hand, and harness.deleter and harness.chooser
 * return set results. Most tests call launch(), arrange the model's sources and reports, and then
 * call requestQuit or send keys to a window, checking the prompts and the counters.
 */
#include "ShellHarness.h"

#include "fakes/EventWait.h"
#include "fakes/InertLiveUpdater.h"
#include "platform/BackgroundPool.h"
#include "scan/DiskScanner.h"
#include "shell/AboutWindow.h"
#include "shell/AppMenus.h"
#include "shell/GeneralSettings.h"
#include "shell/MainWindow.h"
#include "shell/SettingsWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QTest>
#include <future>

using hv::AppModel;
using hv::QuitWarning;
using hvtest::FakeReport;

namespace {

// Counts visible top-level widgets with exactly this title, to check that a menu item opened at
// most one window.
int visibleWindowsTitled(const QString& title) {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) ++count;
    return count;
}

enum class SideWindow { settings, about };

// Opens the chosen side window through the shell and returns the instance the shell now holds, so
// the caller can activate it.
QWidget* openSideWindow(hv::AppShell& shell, SideWindow which) {
    if (which == SideWindow::settings) {
        shell.showSettings();
        return shell.settingsWindow();
    }
    shell.showAbout();
    return shell.aboutWindow();
}

// False when there is no window or it never became the one that takes the keys.
bool activate(QWidget* window) {
    if (!window) return false;
    window->activateWindow();
    // Waits until the window is actually active; the tests send shortcuts to it only after this
    // returns true.
    return QTest::qWaitForWindowActive(window);
}

} // namespace

using AppShellTest = hvtest::ShellTest;

TEST_F(AppShellTest, LaunchSequenceRunsInOrderAndHooksFollowTheFirstSizing) {
    // HV_OPEN=settings asks for Settings to open once launching is done.
    harness.environment->set("HV_OPEN", "settings");
    shell = std::make_unique<hv::AppShell>(services());
    shell->finishLaunching();
    // The exact order in which the fake services logged each launch step.
    const hvtest::CallLog expected = {"model",   "appearance",    "launch record", "crash reporting",
                                      "updater", "page: sources", "share"};
    EXPECT_EQ(log, expected);
    ASSERT_NE(shell->mainWindow(), nullptr);
    EXPECT_TRUE(shell->mainWindow()->isVisible());
    // The hooks wait for the turn after the window was attached.
    EXPECT_EQ(shell->settingsWindow(), nullptr);
    QCoreApplication::processEvents();
    ASSERT_NE(shell->settingsWindow(), nullptr);
    EXPECT_TRUE(shell->settingsWindow()->isVisible());

    // Launching again, or showing the window again after closing it, repeats nothing.
    shell->finishLaunching();
    shell->settingsWindow()->close();
    // Flushing deferred deletes destroys the closed Settings window, so the final nullptr check
    // shows the HV_OPEN hook did not run again on showMainWindow.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    shell->mainWindow()->hide();
    shell->showMainWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->settingsWindow(), nullptr);
    // A single "model" entry shows the second finishLaunching rebuilt nothing.
    EXPECT_EQ(std::count(log.begin(), log.end(), "model"), 1);
}

TEST_F(AppShellTest, QuitWarningsInOrderOfPrecedence) {
    // All cases share one launched shell.
    launch();
    // Each case resets the reports, the admin activity and the source state before arranging its
    // own situation.
    const auto source = model->sources().front();
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::optional<QuitWarning::Reason> reason;
    } cases[] = {
        {"nothing pending", [] {}, std::nullopt},
        {"countdown beats another full bin",
         [&] {
             // A report in countdown gives "deleting" even though another report holds collected
             // items.
             addReport("/")->phase = FakeReport::Phase::countdown;
             addReport("/gone")->collected = 3;
         },
         QuitWarning::Reason::deleting},
        {"an idle source with a deep scan",
         [&] { source->setAdminActivity(QStringLiteral("Reading /root…")); }, QuitWarning::Reason::scanning},
        {"a scan beats a full bin",
         [&] {
             source->setState(hv::Source::State::scanning());
             addReport("/gone")->collected = 1;
         },
         QuitWarning::Reason::scanning},
        {"a full bin", [&] { addReport("/gone")->collected = 1; }, QuitWarning::Reason::collectedItems},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->reports().clear();
        source->setAdminActivity(std::nullopt);
        source->setState(hv::Source::State::idle());
        c.arrange();
        prompter->shown.clear();
        const int exitsBefore = exits;
        // With no answers scripted, the quit goes ahead in every case, warned or not. The case
        // only checks which single warning, if any, came first.
        EXPECT_TRUE(shell->requestQuit());
        EXPECT_EQ(exits, exitsBefore + 1);
        if (!c.reason) {
            EXPECT_TRUE(prompter->shown.empty());
        } else {
            ASSERT_EQ(prompter->shown.size(), 1u);
            EXPECT_EQ(prompter->shown[0].reason, *c.reason);
        }
    }
}

TEST_F(AppShellTest, CancelKeepsEverythingAndTheSameWarningComesAgain) {
    launch();
    model->sources().front()->setState(hv::Source::State::scanning());
    addReport("/")->collected = 2;
    // Two refusals, so both requests keep the app running. The higher-ranked scanning warning is
    // shown each time, even though there is also a full bin.
    prompter->answers = {false, false};
    EXPECT_FALSE(shell->requestQuit());
    EXPECT_FALSE(shell->requestQuit());
    ASSERT_EQ(prompter->shown.size(), 2u);
    EXPECT_EQ(prompter->shown[0].title, "Scanning in progress");
    EXPECT_EQ(prompter->shown[1].title, "Scanning in progress");
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(shutdown->calls, 0);
    EXPECT_TRUE(model->sources().front()->state().is(hv::Source::State::Case::scanning));
}

// The bin's items come back at the next launch only with a saved scan of a source listed then.
TEST_F(AppShellTest, BinWarningPromisesTheItemsBackOnlyWhenTheyWillBe) {
    launch();
    const std::string folder = harness.folder.filePath(QStringLiteral("f")).toStdString();
    const std::shared_ptr<hv::Source> folderSource = hv::Source::forFolder(folder, *model->services().icons);
    auto listed = model->sources();
    listed.push_back(folderSource);
    // The folder source is added to the listed sources, so a bin at its path counts as listed.
    model->setSources(listed);
    const QString promise = "If you quit now, the files stay in the Waste bin until the next launch. Nothing "
                            "has been deleted.";
    const QString forget =
        "If you quit now, Halvenmoor will forget the files in the Waste bin. Nothing has been deleted.";
    // offAndOn turns remembering off and then on again. The expected message shows that this
    // leaves no saved scan to restore.
    enum class Remember { on, off, offAndOn };
    const struct {
        const char* name;
        std::string bin;
        bool favourite;
        Remember remember;
        QString message;
    } cases[] = {
        {"a volume with a saved scan", "/", false, Remember::on, promise},
        {"a favourite folder with a saved scan", folder, true, Remember::on, promise},
        {"a folder that is not a favourite", folder, false, Remember::on, forget},
        {"no saved scan left to restore", folder, true, Remember::offAndOn, forget},
        {"scans not remembered", "/", false, Remember::off, forget},
        {"a source no longer listed", "/gone", false, Remember::on, forget},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->reports().clear();
        // Each case starts with remembering on and every listed source given saved info rooted at
        // its own id.
        model->setRemembersScans(true);
        for (const auto& source : model->sources())
            source->setSavedInfo(hv::SavedScanInfo{.rootPath = source->id()});
        folderSource->setFavorite(c.favourite);
        if (c.remember != Remember::on) model->setRemembersScans(false);
        if (c.remember == Remember::offAndOn) model->setRemembersScans(true);
        // The bin is a report at c.bin; "/gone" has no listed source.
        addReport(c.bin)->collected = 1;
        // forModel builds the warning straight from the model, without going through a quit.
        const auto warning = QuitWarning::forModel(*model);
        ASSERT_TRUE(warning);
        EXPECT_EQ(warning->title, "The Waste bin isn't empty");
        EXPECT_EQ(warning->message, c.message);
    }
}

// A quit lets the saves of what is shown end first (also the one live updates held back), for a bounded
// while; after that it asks, and "Cancel" keeps the app running.
TEST_F(AppShellTest, QuitWaitsBoundedlyForSavesOfWhatIsShown) {
    // A pool with a single thread, so one blocking task can keep the save queued.
    pool = std::make_shared<hv::BackgroundPool>(1);
    launch();
    const auto source = model->sources().front();
    source->setState(hv::Source::State::scanned(
        hv::test::buildTree(source->id(), hv::test::Spec::dir("", {hv::test::Spec::file("a", 10)}))));
    for (const bool endsInTime : {true, false}) {
        SCOPED_TRACE(endsInTime);
        // The pool's one thread is held, so that the save waits until the test lets it run.
        std::promise<void> release;
        pool->run([gate = release.get_future().share()] { gate.wait(); });
        auto updater = std::make_shared<hvtest::InertLiveUpdater>();
        // The held-back save that requestQuit must trigger; the cleared armedSave shows it ran.
        updater->armedSave = [&] { model->saveScan(source); };
        model->updaters()[source->id()] = updater;
        // One refusal, so the prompt shown after the wait times out answers Cancel.
        prompter->answers = {false};
        prompter->shown.clear();
        const int exitsBefore = exits;
        EXPECT_TRUE(shell->requestQuit());
        EXPECT_FALSE(updater->armedSave) << "the held-back save ran";
        EXPECT_EQ(exits, exitsBefore) << "waits for the save";
        EXPECT_TRUE(shell->requestQuit()) << "a second request while waiting changes nothing";
        if (endsInTime) {
            release.set_value();
            // Once released, the save ends and the shell exits without asking.
            ASSERT_TRUE(hvtest::processEventsUntil([&] { return exits == exitsBefore + 1; }));
            EXPECT_TRUE(prompter->shown.empty());
        } else {
            // Advancing the fake clock by the bound ends the wait while the save is still blocked,
            // so the shell asks, with reason "saving".
            harness.scheduler->advance(hv::AppShell::savesWaitBound);
            ASSERT_EQ(prompter->shown.size(), 1u);
            EXPECT_EQ(prompter->shown[0].reason, QuitWarning::Reason::saving);
            EXPECT_EQ(exits, exitsBefore) << "Cancel stays";
            // Releasing after the refusal lets waitForDone below return.
            release.set_value();
        }
        pool->waitForDone();
        QCoreApplication::processEvents();
        // Cleared so the next iteration installs a fresh updater.
        model->updaters().clear();
    }
}

// The prompt left open while the emptying it warns about ends: it tells what is still at stake (an item that
// could not be deleted stays in the bin), or quits when nothing is.
TEST_F(AppShellTest, TheQuitPromptFollowsTheEmptyingItWarnsAbout) {
    using Spec = hv::test::Spec;
    launch();
    const auto source = model->sources().front();
    for (const bool oneFails : {true, false}) {
        SCOPED_TRACE(oneFails ? "one item fails" : "every item goes");
        source->setState(hv::Source::State::scanned(
            hv::test::buildTree(source->id(), Spec::dir("", {Spec::file("a", 10), Spec::file("b", 20)}))));
        auto report = std::dynamic_pointer_cast<hv::ReportModel>(model->reportModel(source));
        ASSERT_TRUE(report);
        // Both files go to the bin before a permanent deletion starts; in the failing case, "/b"
        // is refused by the fake deleter.
        report->collect(hv::test::at(report->tree(), "a"));
        report->collect(hv::test::at(report->tree(), "b"));
        harness.deleter->failures.clear();
        if (oneFails) harness.deleter->failures["/b"] = "Permission denied";
        report->startDeletion(hv::DeletionMode::permanent);
        // No answer comes: only the emptying's end may close the prompt.
        prompter->answers = {false};
        prompter->shown.clear();
        prompter->revisions.clear();
        // Runs while the prompt is open: it moves the fake clock and spins events until the
        // deletion finishes, all before requestQuit returns.
        prompter->whileShown = [&] {
            harness.scheduler->advance(std::chrono::seconds(3));
            ASSERT_TRUE(hvtest::processEventsUntil(
                [&] { return report->deletionPhase().is(hv::ReportModel::DeletionPhase::Case::finished); }));
        };
        const int exitsBefore = exits;
        const bool quits = shell->requestQuit();
        ASSERT_EQ(prompter->shown.size(), 1u);
        EXPECT_EQ(prompter->shown[0].reason, QuitWarning::Reason::deleting);
        // Exactly one revision of the open prompt. It is a new warning about collected items when
        // "/b" stays in the bin, or empty when nothing is left, which ends the prompt with a quit.
        ASSERT_EQ(prompter->revisions.size(), 1u);
        // requestQuit returns true only when every item was deleted.
        EXPECT_EQ(quits, !oneFails);
        if (oneFails) {
            ASSERT_TRUE(prompter->revisions[0]);
            EXPECT_EQ(prompter->revisions[0]->reason, QuitWarning::Reason::collectedItems);
            EXPECT_EQ(exits, exitsBefore);
        } else {
            EXPECT_FALSE(prompter->revisions[0]);
            EXPECT_TRUE(hvtest::processEventsUntil([&] { return exits == exitsBefore + 1; }));
        }
    }
}

TEST_F(AppShellTest, QuitAnywayStopsScansAndTellsEveryParticipant) {
    launch();
    const auto source = model->sources().front();
    auto scanner = std::make_shared<hv::DiskScanner>(harness.folder.path().toStdString(), hv::ScanOptions{});
    source->setScanner(scanner);
    source->setState(hv::Source::State::scanning());
    // The quit goes ahead: the running scanner is cancelled, the shutdown participant is called
    // once, and the app exits once.
    EXPECT_TRUE(shell->requestQuit());
    EXPECT_TRUE(scanner->isCancelled());
    EXPECT_EQ(shutdown->calls, 1);
    EXPECT_EQ(exits, 1);
}

TEST_F(AppShellTest, ClosingTheWindowAsksToQuitAndReopeningShowsTheSameWindow) {
    launch();
    hv::MainWindow* window = shell->mainWindow();
    model->sources().front()->setState(hv::Source::State::scanning());
    prompter->answers = {false};
    // Closing the main window counts as a quit request; after Cancel the window is only hidden, so
    // showMainWindow shows the same instance.
    window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(exits, 0);
    EXPECT_FALSE(window->isVisible());
    shell->showMainWindow();
    EXPECT_EQ(shell->mainWindow(), window);
    EXPECT_TRUE(window->isVisible());

    // With the source idle nothing is pending, so closing the window exits at once.
    model->sources().front()->setState(hv::Source::State::idle());
    window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(exits, 1);
}

TEST_F(AppShellTest, ClosingTheLastOfAnyWindowAsksToQuit) {
    launch();
    // The quit request comes only when the last visible window closes.
    shell->showAbout();
    shell->mainWindow()->close();
    QCoreApplication::processEvents();
    // About is still open: nothing asked.
    EXPECT_EQ(exits, 0);
    shell->aboutWindow()->close();
    // Flushing deferred deletions first means the closed About window is gone by the time its
    // close is handled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(exits, 1);
}

TEST_F(AppShellTest, ExportNeedsAReportAndTheTrashSwitchFollowsSettings) {
    launch();
    hv::AppMenus* menus = shell->menus();
    EXPECT_FALSE(menus->exportAction()->isEnabled());
    int exports = 0;
    shell.reset();
    hv::ShellServices s = services();
    s.exportCsv = [&] { ++exports; };
    shell = std::make_unique<hv::AppShell>(std::move(s));
    shell->finishLaunching();
    menus = shell->menus();
    // Ctrl+E on the sources page does nothing.
    menus->exportAction()->trigger();
    EXPECT_EQ(exports, 0);
    addReport("/");
    model->setPage(AppModel::Page::report("/"));
    // Export is enabled only while a report page is shown.
    EXPECT_TRUE(menus->exportAction()->isEnabled());
    menus->exportAction()->trigger();
    EXPECT_EQ(exports, 1);
    model->setPage(AppModel::Page::sources());
    EXPECT_FALSE(menus->exportAction()->isEnabled());

    shell->showSettings();
    QCheckBox* trash = shell->settingsWindow()->general()->trashBox();
    EXPECT_TRUE(menus->trashAction()->isChecked());
    EXPECT_TRUE(trash->isChecked());
    // The Settings checkbox and the menu's trash action both follow model->deletionMode, and the
    // mode is saved to the preferences.
    trash->click();
    EXPECT_EQ(model->deletionMode(), hv::DeletionMode::permanent);
    EXPECT_FALSE(menus->trashAction()->isChecked());
    menus->trashAction()->trigger();
    EXPECT_EQ(model->deletionMode(), hv::DeletionMode::moveToTrash);
    EXPECT_EQ(harness.preferences->stringValue("deletionMode"), "moveToTrash");
    EXPECT_TRUE(trash->isChecked());
}

TEST_F(AppShellTest, AppMenuItemsOpenOneWindowEach) {
    launch();
    hv::AppMenus* menus = shell->menus();
    EXPECT_TRUE(menus->performAppMenuItem("About"));
    hv::AboutWindow* about = shell->aboutWindow();
    ASSERT_NE(about, nullptr);
    // Opening About again reuses the same window, and Settings likewise stays a single window.
    EXPECT_TRUE(menus->performAppMenuItem("About"));
    EXPECT_EQ(shell->aboutWindow(), about);
    EXPECT_EQ(visibleWindowsTitled("About Halvenmoor"), 1);
    EXPECT_TRUE(menus->performAppMenuItem("Settings"));
    EXPECT_TRUE(menus->performAppMenuItem("Settings"));
    EXPECT_EQ(visibleWindowsTitled("Settings"), 1);
    EXPECT_TRUE(menus->performAppMenuItem("Check"));
    EXPECT_EQ(log.back(), "check for updates");
    // Item names are matched exactly: "about" in lower case performs nothing.
    EXPECT_FALSE(menus->performAppMenuItem("about"));
    EXPECT_EQ(menus->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TEST_F(AppShellTest, MenuShortcutsWorkFromEveryWindowOfTheApp) {
    launch();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The chooser answers with the path standardized the same way DiskScanner does, so the lookup
    // by that string below finds the new source.
    harness.chooser->answer = hv::DiskScanner::standardizedPath(folder.path().toStdString());
    const struct {
        const char* name;
        SideWindow window;
        bool closeMainWindow;
    } cases[] = {
        {"Settings", SideWindow::settings, false},
        {"About", SideWindow::about, false},
        {"About with the main window closed", SideWindow::about, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* window = openSideWindow(*shell, c.window);
        if (c.closeMainWindow) {
            shell->mainWindow()->close();
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(activate(window));

        const int exitsBefore = exits;
        // Nothing is pending, so Ctrl+Q from the side window exits once.
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(exits, exitsBefore + 1) << "Ctrl+Q";

        // With the sources emptied, the source found after Ctrl+O can only come from that
        // shortcut.
        model->setSources({});
        QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
        EXPECT_NE(model->source(*harness.chooser->answer), nullptr) << "Ctrl+O";
        // The main window is shown again even in the case that closed it.
        EXPECT_TRUE(shell->mainWindow()->isVisible()) << "the scan shows in the main window";

        // Ctrl+, is checked only from About, because from Settings that window is already open.
        if (window != shell->settingsWindow()) {
            EXPECT_EQ(shell->settingsWindow(), nullptr);
            QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
            ASSERT_NE(shell->settingsWindow(), nullptr) << "Ctrl+,";
            EXPECT_TRUE(shell->settingsWindow()->isVisible());
        }
        // The next case starts with neither window open.
        for (QWidget* open :
             {static_cast<QWidget*>(shell->settingsWindow()), static_cast<QWidget*>(shell->aboutWindow())})
            if (open) open->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Back and Forward step through a shown report's history from Settings and About as from the main window.
TEST_F(AppShellTest, GoCommandsWorkFromSettingsAndAbout) {
    launch();
    const std::shared_ptr<hv::ReportModel> report = addReportModel("/");
    model->setPage(AppModel::Page::report("/"));
    QCoreApplication::processEvents();
    const hv::NodeRef docs = hv::test::at(report->tree(), "docs");
    // Leaves the root behind "docs" in the report's back history, so Back returns to the root and
    // Forward returns to "docs".
    report->navigate(docs, std::nullopt, true);
    const struct {
        const char* name;
        SideWindow window;
    } cases[] = {
        {"Settings", SideWindow::settings},
        {"About", SideWindow::about},
    };
    // Each case steps back and then forward, leaving the focus on "docs" for the next one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* window = openSideWindow(*shell, c.window);
        ASSERT_TRUE(activate(window));
        QTest::keyClick(window, Qt::Key_BracketLeft, Qt::ControlModifier);
        EXPECT_EQ(report->focus(), report->tree().root()) << "Ctrl+[";
        QTest::keyClick(window, Qt::Key_BracketRight, Qt::ControlModifier);
        EXPECT_EQ(report->focus(), docs) << "Ctrl+]";
    }
}
