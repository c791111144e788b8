/*
 * Runs the app's life cycle on top of an injected bundle of services. finishLaunching takes the
 * model once and drives the launch steps, and showMainWindow builds the root view, main window,
 * menus and preview panel on first use, only raising the window after that. About and Settings are
 * built lazily and delete themselves on close, and every watched close queues a check that turns
 * "no visible titled window left" into a quit request. requestQuit prompts when work is at stake,
 * stops scans and shutdown participants, and waits for the model's saves before ending the event
 * loop. realServices wires the desktop implementations and ties their lifetimes together through
 * shared pointers and custom deleters.
 */
#include "shell/AppShell.h"

#include "base/UserFolders.h"
#include "look/Appearance.h"
#include "model/AdminRunner.h"
#include "model/AppModel.h"
#include "model/DisplayText.h"
#include "model/WatchingLiveUpdaterFactory.h"
#include "platform/AccessProbe.h"
#include "platform/BackgroundPool.h"
#include "platform/Clock.h"
#include "platform/CrashReporting.h"
#include "platform/LaunchRecord.h"
#include "platform/ShareSuggestions.h"
#include "platform/ShutdownParticipant.h"
#include "platform/UpdateService.h"
#include "platform/linux/BtrfsSnapshotLister.h"
#include "platform/linux/DBusFileManagerActions.h"
#include "platform/linux/DesktopTerminalLauncher.h"
#include "platform/linux/EngineItemDeleter.h"
#include "platform/linux/FolderBirthTime.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/LinuxVolumeList.h"
#include "platform/linux/NetworkHttpClient.h"
#include "platform/linux/PkexecLauncher.h"
#include "platform/linux/ProcAccessProbe.h"
#include "platform/linux/ProcMountObserver.h"
#include "platform/linux/ProcessEnvironment.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/SettingsPreferences.h"
#include "platform/linux/SystemClock.h"
#include "report/CSVExporter.h"
#include "report/QuickLook.h"
#include "report/ReportModel.h"
#include "report/ReportModelFactory.h"
#include "report/ui/CSVExportDialogs.h"
#include "report/ui/PreviewWindow.h"
#include "scan/DiskScanner.h"
#include "services/AppModelShareQueries.h"
#include "services/AppServices.h"
#include "services/AppUpdateService.h"
#include "services/AppUpdater.h"
#include "services/InstallHistory.h"
#include "services/PendingRelaunch.h"
#include "services/RemoteSettings.h"
#include "services/ShareNudge.h"
#include "services/UpdateBuildConfig.h"
#include "services/UserInstallation.h"
#include "services/ui/UpdateDialogs.h"
#include "shell/AboutText.h"
#include "shell/AboutWindow.h"
#include "shell/AppMenus.h"
#include "shell/LaunchHooks.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxQuitPrompter.h"
#include "shell/PlaceholderPages.h"
#include "shell/QuitPrompter.h"
#include "shell/QuitWarning.h"
#include "shell/RootWidget.h"
#include "shell/SettingsWindow.h"
#include "shell/WindowController.h"
#include "shell/WindowSizing.h"
#include "sources/DialogFolderChooser.h"
#include "sources/WidgetIconProvider.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QRandomGenerator>
#include <QScreen>

namespace hv {

namespace {

// Show, raise and activate together, so a window that is hidden, behind others or unfocused ends
// up in front with keyboard focus.
void bringForward(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

AppShell::AppShell(ShellServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    // Before the model exists, so that no size is ever formatted with the wrong separator or unit names.
    DisplayText::installSizeUnitNames();
}

// The flag is set first so that the destroyed signals fired by these deletes neither queue
// windowClosed nor start a quit from inside the destructor. A window that already deleted itself
// on close has a null pointer here, and deleting null does nothing.
AppShell::~AppShell() {
    m_tearingDown = true;
    delete m_about;
    delete m_settings;
    delete m_mainWindow;
}

MainWindow* AppShell::mainWindow() const {
    return m_mainWindow;
}
AboutWindow* AppShell::aboutWindow() const {
    return m_about;
}
SettingsWindow* AppShell::settingsWindow() const {
    return m_settings;
}

void AppShell::finishLaunching() {
    // A second call is a no-op, so the launch is recorded and the updater started only once.
    if (m_launched) return;
    m_launched = true;
    AppModel& model = m_services.model();
    // showMainWindow, showAbout and showSettings all return early while this is null, so before
    // finishLaunching they do nothing.
    m_model = &model;
    model.applyAppearance();
    // The wall time is cut to whole seconds since the epoch, so any sub-second part is dropped
    // from the record.
    m_services.launchRecord->recordLaunch(QDateTime::fromSecsSinceEpoch(
        qint64(std::chrono::system_clock::to_time_t(m_services.clock->wallNow()))));
    m_services.crashReporting->configure();
    m_services.updater->start();
    showMainWindow();
    m_services.shareSuggestions->appDidLaunch();
}

void AppShell::showMainWindow() {
    // After the first build, later calls only bring the window forward; the hooks, menus and
    // preview are never built twice.
    if (m_mainWindow) {
        bringForward(m_mainWindow);
        return;
    }
    if (!m_model) return;
    AppModel& model = *m_model;

    LaunchHooks::Actions actions;
    // Until the menus exist, opening a menu item reports false.
    actions.openAppMenuItem = [this](const QString& prefix) {
        return m_menus && m_menus->performAppMenuItem(prefix);
    };
    actions.visibleWindowTitles = [this] { return visibleWindowTitles(); };
    actions.toggleFullScreen = [this] {
        if (!m_mainWindow) return;
        m_mainWindow->activateWindow();
        if (m_mainWindow->isFullScreen())
            m_mainWindow->showNormal();
        else
            m_mainWindow->showFullScreen();
    };
    // Injected callbacks win. Otherwise crash aborts through qFatal, and random covers the closed
    // range because bounded excludes its upper end: random(1, 3) calls bounded(1, 4) and yields 1,
    // 2 or 3.
    actions.crash = m_services.crash ? m_services.crash
                                     : [](const QString& message) { qFatal("%s", qPrintable(message)); };
    actions.random = m_services.random ? m_services.random : [](int low, int high) {
        return QRandomGenerator::global()->bounded(low, high + 1);
    };
    // The hooks must exist before the root view can call its run callback, which reaches them
    // through the member.
    m_hooks =
        std::make_unique<LaunchHooks>(model, *m_services.environment, *m_services.scheduler,
                                      *m_services.updater, *m_services.crashReporting, std::move(actions));

    // The lambdas hold their own reference to the updater, so the service stays alive as long as
    // the root view and the menus hold them.
    const std::shared_ptr<UpdateService> updater = m_services.updater;
    auto* root = new RootWidget(
        model, *m_services.pages, [updater] { return updater->isUpdateRequired(); },
        [this] { m_hooks->run(); });
    // Through the guarded pointer, a requirement change that arrives after the root view is
    // destroyed is ignored.
    updater->setRequirementObserver([root = QPointer<RootWidget>(root)] {
        if (root) root->refreshPage();
    });
    auto* window = new MainWindow(root);
    m_mainWindow = window;
    AppMenus::Commands commands;
    commands.about = [this] { showAbout(); };
    commands.checkForUpdates = [updater] { updater->checkForUpdates(); };
    commands.settings = [this] { showSettings(); };
    commands.quit = [this] { requestQuit(); };
    commands.exportCsv = m_services.exportCsv;
    commands.showMainWindow = [this] { showMainWindow(); };
    // The menus are parented to the shell and die with it; About and Settings join their window
    // list later through addWindow.
    m_menus = new AppMenus(model, *window->menuBar(), std::move(commands), this);
    // The preview floats above the main window and goes with it.
    auto* preview = new PreviewWindow(window);
    // QuickLook's shared panel points at a widget owned by the main window.
    QuickLook::shared().setPanel(preview);
    connect(window, &MainWindow::closed, preview, &QWidget::hide);
    // This direct connection quits when no other visible, titled window remains; the preview is
    // hidden first.
    connect(window, &MainWindow::closed, this, &AppShell::windowClosed);

    // The first size, before the window is mapped; the root view sizes it again for its page after that.
    const qint64 rows = qint64(model.sources().size());
    const bool grid = model.showsGrid();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const std::optional<QRectF> area =
        screen ? std::optional<QRectF>(screen->availableGeometry()) : std::nullopt;
    const int width = int(WindowSizing::sourcesWidth(rows, grid));
    window->resize(width, window->height());
    // The page gets its own height; the menu bar in the window comes on top of it.
    const int height =
        int(WindowSizing::sourcesWindowHeight(rows, grid, area, WindowController::pageInset(window)));
    window->resize(width, height);
    // Centred on the primary screen's available area: with a centre of (960, 540), width 800 and
    // height 600, the top-left corner lands at (560, 240). Without a primary screen the window
    // keeps its default position.
    if (area) window->move(int(area->center().x() - width / 2.0), int(area->center().y() - height / 2.0));
    bringForward(window);
}

void AppShell::showAbout() {
    if (!m_model) return;
    // At most one window. On close it deletes itself and the guarded pointer goes null, so the
    // next call builds a fresh one.
    if (!m_about) {
        m_about = new AboutWindow(*m_model);
        m_about->setAttribute(Qt::WA_DeleteOnClose);
        if (m_menus) m_menus->addWindow(m_about);
        // Closing this window also takes part in the last-window quit check.
        watchClose(m_about);
    }
    bringForward(m_about);
}

void AppShell::showSettings() {
    if (!m_model) return;
    if (!m_settings) {
        m_settings = new SettingsWindow(*m_model, *m_services.updater, *m_services.shareSuggestions,
                                        *m_services.accessProbe);
        m_settings->setAttribute(Qt::WA_DeleteOnClose);
        if (m_menus) m_menus->addWindow(m_settings);
        watchClose(m_settings);
    }
    bringForward(m_settings);
}

bool AppShell::requestQuit() {
    // A second request while saves are pending neither prompts again nor starts the saves twice.
    if (m_waitingForSaves) return true;
    if (m_model) {
        // forModel gives nothing when nothing is at stake, and the quit then goes ahead without a
        // prompt.
        if (const std::optional<QuitWarning> warning = QuitWarning::forModel(*m_model)) {
            // An emptying that ends while the prompt is open takes its reason with it: the prompt then tells
            // what is still at stake, or quits when nothing is.
            const QMetaObject::Connection follow =
                connect(m_model, &AppModel::isDeletingChanged, this, [this] {
                    if (m_model) m_services.quitPrompter->revise(QuitWarning::forModel(*m_model));
                });
            const bool quit = m_services.quitPrompter->quitAnyway(*warning);
            // The follow connection lives only while quitAnyway runs.
            disconnect(follow);
            if (!quit) return false;
        }
    }
    // Work stops before the saves begin, and it stops even when there is no model.
    stopWork();
    if (!m_model) {
        exitEventLoop();
        return true;
    }
    // What is shown was meant to come back at the next launch: its pending saves finish first.
    m_waitingForSaves = true;
    // The guarded self drops the callback if the shell is gone. When saved is false the prompter
    // asks again; on cancel the flag is already cleared, so a later request starts the whole
    // sequence over.
    m_model->saveBeforeQuit(savesWaitBound, [self = QPointer<AppShell>(this)](bool saved) {
        if (!self) return;
        self->m_waitingForSaves = false;
        if (!saved && !self->m_services.quitPrompter->quitAnyway(QuitWarning::saving())) {
            // Live updates were stopped for the quit.
            if (self->m_model) self->m_model->resumeAfterCancelledQuit();
            return;
        }
        self->exitEventLoop();
    });
    return true;
}

void AppShell::exitEventLoop() {
    // Listeners to quitting run while the app is still fully up.
    emit quitting();
    // An injected exit replaces QCoreApplication::quit.
    if (m_services.exitEventLoop)
        m_services.exitEventLoop();
    else
        QCoreApplication::quit();
}

// cancel only signals the scanner, so nothing here waits for a scan. Null participants are
// skipped.
void AppShell::stopWork() {
    // Quitting waits for no scan: scans are told to stop (the engine checks between folders), and every
    // participant stops its own work without cutting an item in half.
    if (m_model)
        for (const std::shared_ptr<Source>& source : m_model->sources())
            if (const std::shared_ptr<DiskScanner>& scanner = source->scanner()) scanner->cancel();
    for (const std::shared_ptr<ShutdownParticipant>& participant : m_services.shutdown)
        if (participant) participant->shutDown();
}

void AppShell::watchClose(QWidget* window) {
    // Checked on the next turn, once the window is gone from the visible ones.
    connect(window, &QObject::destroyed, this, [this] {
        // Windows destroyed during the shell's own destructor schedule nothing.
        if (!m_tearingDown) QMetaObject::invokeMethod(this, &AppShell::windowClosed, Qt::QueuedConnection);
    });
}

// Called directly by the main window's closed signal and queued by watchClose for the other
// windows.
void AppShell::windowClosed() {
    // Closing the last window is a quit request; after "Cancel" the app goes on without a window.
    if (!m_tearingDown && visibleWindowTitles().isEmpty()) requestQuit();
}

// Only visible top-level widgets with a non-empty title count, so an untitled window never keeps
// the app running.
QStringList AppShell::visibleWindowTitles() const {
    QStringList titles;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->isWindow() && !widget->windowTitle().isEmpty())
            titles << widget->windowTitle();
    return titles;
}

namespace {

// The app's updater with its real surroundings: the network, the user's installation under the home folder,
// the update windows, and a relaunch of the new version once this process has let go of its claim.
// Errors go to the app's error reports, and the remote minimum version comes from the app's remote settings.
std::shared_ptr<UpdateService> makeUpdateService(std::shared_ptr<Preferences> preferences,
                                                 std::shared_ptr<Environment> environment,
                                                 std::shared_ptr<Scheduler> scheduler,
                                                 std::shared_ptr<ErrorRecorder> errors,
                                                 std::shared_ptr<RemoteSettings> remote) {
    // The HTTP client and the update dialogs share one allocation that the dependencies refer
    // into.
    struct Parts {
        NetworkHttpClient http;
        UpdateDialogs dialogs;
    };
    auto parts = std::make_shared<Parts>();
    // Every call builds a fresh AppUpdater. Each copy of the factory keeps the parts, the
    // preferences and the other services alive.
    auto make = [parts, preferences, environment, scheduler, errors, remote]() {
        Updater::Dependencies deps{parts->http, BackgroundPool::shared(), *preferences, *scheduler};
        deps.installedVersion = UpdateBuildConfig::appVersion();
        deps.publicKey = UpdateBuildConfig::publicKey();
        deps.configuredFeed = UpdateBuildConfig::defaultFeedUrl();
        deps.downloadPage = UpdateBuildConfig::downloadPageUrl();
        deps.locateInstallation = [](QString* reason) {
            return UserInstallation::locate(QCoreApplication::applicationFilePath(),
                                            UserInstallation::forHome(QDir::homePath()), reason);
        };
        // The relaunch is only recorded here; PendingRelaunch carries it out later.
        deps.launchDetached = [](const QString& program, const QStringList& arguments) {
            PendingRelaunch::request(program, arguments);
            return true;
        };
        // The updater's quit ends the loop directly, without the shell's prompt or the wait for
        // saves.
        deps.quit = [] { QCoreApplication::quit(); };
        deps.userDriver = &parts->dialogs;
        return std::make_unique<AppUpdater>(
            AppUpdater::Dependencies{deps, *environment, *errors, *remote, QDir::homePath()});
    };
    // The factory holds the parts, so they outlive the updater the service keeps.
    return std::make_shared<AppUpdateService>(make, *environment, *remote, UpdateBuildConfig::appVersion());
}

} // namespace

ShellServices AppShell::realServices() {
    ShellServices s;
    const QString appFolder = QStringLiteral("Halvenmoor");
    auto preferences = std::make_shared<SettingsPreferences>();
    auto environment = std::make_shared<ProcessEnvironment>();
    auto clock = std::make_shared<SystemClock>();
    auto scheduler = std::make_shared<QtScheduler>();
    auto access = std::make_shared<ProcAccessProbe>();
    s.environment = environment;
    s.scheduler = scheduler;
    s.clock = clock;
    s.accessProbe = access;

    // The services hold their collaborators by reference; each deleter keeps them alive until it has run.
    const std::optional<std::string> home = UserFolders::home();
    const std::optional<std::string> dataHome = UserFolders::dataHome();
    auto http = std::make_shared<NetworkHttpClient>();
    auto remoteSettings = std::make_shared<RemoteSettings>();
    // Without a data folder there is nowhere private for reports: the services stay unconfigured.
    const QString appData = dataHome ? QFile::decodeName(dataHome->c_str()) + '/' + appFolder : QString();
    AppServices::Dependencies deps{
        .http = *http,
        .clock = *clock,
        .scheduler = *scheduler,
        .environment = *environment,
        .pool = BackgroundPool::shared(),
        .remoteSettings = *remoteSettings,
        .configFile =
            appData.isEmpty() ? QString() : ServicesConfig::locate(QCoreApplication::applicationDirPath()),
        .appDataFolder = appData,
        .version = AboutText::shortVersion(),
        .homePath = home ? QFile::decodeName(home->c_str()) : QString(),
    };
    auto services = std::shared_ptr<AppServices>(
        new AppServices(std::move(deps)),
        [http, remoteSettings, clock, scheduler, environment](AppServices* p) { delete p; });
    // The same AppServices object also serves as the updater's and the model's error recorder.
    s.crashReporting = services;

    auto secrets = std::make_shared<KeychainSecretStore>();
    // The settings file is rewritten on every save; its folder keeps the date the preferences began.
    const QString settingsFolder = QFileInfo(preferences->fileName()).absolutePath();
    InstallHistory::Dependencies historyDeps{
        .preferences = *preferences,
        .secretStore = *secrets,
        .scheduler = *scheduler,
        .currentVersion = AboutText::shortVersion(),
        .preferencesCreationDate = [settingsFolder] { return folderBirthTime(settingsFolder); },
    };
    s.launchRecord =
        std::shared_ptr<InstallHistory>(new InstallHistory(std::move(historyDeps)),
                                        [preferences, secrets, scheduler](InstallHistory* p) { delete p; });

    s.updater = makeUpdateService(preferences, environment, scheduler, services, remoteSettings);
    auto shareNudge = std::make_shared<ShareNudge>(
        ShareNudge::Services{preferences, clock, scheduler, environment, remoteSettings,
                             std::make_shared<AppModelShareQueries>()});
    s.shareSuggestions = shareNudge;
    s.quitPrompter = std::make_shared<MessageBoxQuitPrompter>();
    // Held weakly, so the pages never keep the updater alive. Once it has expired, the first
    // lambda gives null and the second does nothing; dynamic_cast also gives null for any
    // UpdateService that is not an AppUpdateService.
    const std::weak_ptr<UpdateService> updates = s.updater;
    s.pages = std::make_shared<PlaceholderPages>(
        [updates]() -> AppUpdater* {
            const std::shared_ptr<UpdateService> service = updates.lock();
            const auto* app = dynamic_cast<const AppUpdateService*>(service.get());
            return app ? app->updater() : nullptr;
        },
        [updates] {
            if (const std::shared_ptr<UpdateService> service = updates.lock()) service->checkForUpdates();
        });
    // Captured by copy, so the shared collaborators live as long as this factory. The model is
    // built on the first call only; every later call, from finishLaunching or exportCsv, returns
    // the same shared model.
    s.model = [=]() -> AppModel& {
        if (AppModel* existing = AppModel::shared()) return *existing;
        ModelServices m;
        m.preferences = preferences;
        m.environment = environment;
        m.clock = clock;
        m.scheduler = scheduler;
        m.volumes = std::make_shared<LinuxVolumeList>(*clock);
        m.accessProbe = access;
        m.mountObserver = std::make_shared<ProcMountObserver>(*scheduler);
        m.icons = std::make_shared<WidgetIconProvider>();
        m.folderChooser = std::make_shared<DialogFolderChooser>();
        m.fileManager = std::make_shared<DBusFileManagerActions>();
        m.errors = services;
        m.shareSuggestions = shareNudge;
        m.appFolder = appFolder;
        m.liveUpdaters = std::make_shared<WatchingLiveUpdaterFactory>();
        m.reports = std::make_shared<ReportModelFactory>();
        // Reads m.appFolder, so it has to come after the assignment above.
        m.adminRunner = AdminRunner::standard(std::make_shared<PkexecLauncher>(), environment, m.appFolder);
        m.deleter = std::make_shared<EngineItemDeleter>();
        m.terminal = std::make_shared<DesktopTerminalLauncher>(environment);
        m.snapshots = std::make_shared<BtrfsSnapshotLister>();
        // Without a current Appearance the setting is ignored.
        m.applyAppearance = [](AppAppearance appearance) {
            if (Appearance* current = Appearance::current()) current->setSetting(appearance);
        };
        return AppModel::makeShared(std::move(m));
    };
    // May create the model if it does not exist yet; it returns quietly when the current report is
    // not a ReportModel.
    s.exportCsv = [model = s.model] {
        AppModel& app = model();
        const auto report = std::dynamic_pointer_cast<ReportModel>(app.currentReport());
        if (!report) return;
        // One exporter for the app's life; several exports may run at once.
        static QPointer<CSVExporter> exporter;
        if (!exporter)
            exporter =
                new CSVExporter(CSVExportDialogs::services(app.services().fileManager, app.services().errors),
                                QCoreApplication::instance());
        exporter->exportCSV(report);
    };
    return s;
}

} // namespace hv
