#include "shell/AppShell.h"

#include "look/Appearance.h"
#include "model/AppModel.h"
#include "model/DisplayText.h"
#include "model/InertLiveUpdaterFactory.h"
#include "platform/AccessProbe.h"
#include "platform/Clock.h"
#include "platform/CrashReporting.h"
#include "platform/LaunchRecord.h"
#include "platform/Log.h"
#include "platform/NullCrashReporting.h"
#include "platform/NullErrorRecorder.h"
#include "platform/NullLaunchRecord.h"
#include "platform/NullUpdateService.h"
#include "platform/ShareSuggestions.h"
#include "platform/ShutdownParticipant.h"
#include "platform/UpdateService.h"
#include "platform/linux/DBusFileManagerActions.h"
#include "platform/linux/LinuxVolumeList.h"
#include "platform/linux/ProcAccessProbe.h"
#include "platform/linux/ProcMountObserver.h"
#include "platform/linux/ProcessEnvironment.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/SettingsPreferences.h"
#include "platform/linux/SystemClock.h"
#include "scan/DiskScanner.h"
#include "services/AppModelShareQueries.h"
#include "services/RemoteSettings.h"
#include "services/ShareNudge.h"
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
#include "shell/WindowSizing.h"
#include "sources/DialogFolderChooser.h"
#include "sources/WidgetIconProvider.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QMenuBar>
#include <QRandomGenerator>
#include <QScreen>

namespace hv {

AppShell::AppShell(ShellServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    // Before the model exists, so that no size is ever formatted with the wrong separator or unit names.
    DisplayText::installSizeUnitNames();
}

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
    if (m_launched) return;
    m_launched = true;
    AppModel& model = m_services.model();
    m_model = &model;
    model.applyAppearance();
    m_services.launchRecord->recordLaunch(QDateTime::fromSecsSinceEpoch(
        qint64(std::chrono::system_clock::to_time_t(m_services.clock->wallNow()))));
    m_services.crashReporting->configure();
    m_services.updater->start();
    showMainWindow();
    m_services.shareSuggestions->appDidLaunch();
}

void AppShell::showMainWindow() {
    if (m_mainWindow) {
        m_mainWindow->show();
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
        return;
    }
    if (!m_model) return;
    AppModel& model = *m_model;

    LaunchHooks::Actions actions;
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
    actions.crash = m_services.crash ? m_services.crash
                                     : [](const QString& message) { qFatal("%s", qPrintable(message)); };
    actions.random = m_services.random ? m_services.random : [](int low, int high) {
        return QRandomGenerator::global()->bounded(low, high + 1);
    };
    m_hooks =
        std::make_unique<LaunchHooks>(model, *m_services.environment, *m_services.scheduler,
                                      *m_services.updater, *m_services.crashReporting, std::move(actions));

    const std::shared_ptr<UpdateService> updater = m_services.updater;
    auto* root = new RootWidget(
        model, *m_services.pages, [updater] { return updater->isUpdateRequired(); },
        [this] { m_hooks->run(); });
    auto* window = new MainWindow(root);
    m_mainWindow = window;
    AppMenus::Commands commands;
    commands.about = [this] { showAbout(); };
    commands.checkForUpdates = [updater] { updater->checkForUpdates(); };
    commands.settings = [this] { showSettings(); };
    commands.quit = [this] { requestQuit(); };
    commands.exportCsv = m_services.exportCsv;
    m_menus = new AppMenus(model, *window->menuBar(), std::move(commands), this);
    connect(window, &MainWindow::closed, this, &AppShell::windowClosed);

    // The first size, before the window is mapped; the root view sizes it again for its page after that.
    const qint64 rows = qint64(model.sources().size());
    const bool grid = model.showsGrid();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const std::optional<QRectF> area =
        screen ? std::optional<QRectF>(screen->availableGeometry()) : std::nullopt;
    const int width = grid ? int((std::max<qint64>(rows, 1) + 1) * 316 + 48) : 1000;
    const int height = int(WindowSizing::sourcesHeight(rows, grid, area));
    window->resize(width, height);
    if (area) window->move(int(area->center().x() - width / 2.0), int(area->center().y() - height / 2.0));
    window->show();
    window->raise();
    window->activateWindow();
}

void AppShell::showAbout() {
    if (!m_model) return;
    if (!m_about) {
        m_about = new AboutWindow(*m_model);
        m_about->setAttribute(Qt::WA_DeleteOnClose);
        watchClose(m_about);
    }
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void AppShell::showSettings() {
    if (!m_model) return;
    if (!m_settings) {
        m_settings = new SettingsWindow(*m_model, *m_services.updater, *m_services.shareSuggestions,
                                        *m_services.accessProbe);
        m_settings->setAttribute(Qt::WA_DeleteOnClose);
        watchClose(m_settings);
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

bool AppShell::requestQuit() {
    if (m_model) {
        if (const std::optional<QuitWarning> warning = QuitWarning::forModel(*m_model))
            if (!m_services.quitPrompter->quitAnyway(*warning)) return false;
    }
    stopWork();
    emit quitting();
    if (m_services.exitEventLoop)
        m_services.exitEventLoop();
    else
        QCoreApplication::quit();
    return true;
}

void AppShell::stopWork() {
    // Quitting waits for nothing: scans are told to stop (the engine checks between folders), and every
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
        if (!m_tearingDown) QMetaObject::invokeMethod(this, &AppShell::windowClosed, Qt::QueuedConnection);
    });
}

void AppShell::windowClosed() {
    // Closing the last window is a quit request; after "Cancel" the app goes on without a window.
    if (!m_tearingDown && visibleWindowTitles().isEmpty()) requestQuit();
}

QStringList AppShell::visibleWindowTitles() const {
    QStringList titles;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->isWindow() && !widget->windowTitle().isEmpty())
            titles << widget->windowTitle();
    return titles;
}

ShellServices AppShell::realServices() {
    ShellServices s;
    auto preferences = std::make_shared<SettingsPreferences>();
    auto environment = std::make_shared<ProcessEnvironment>();
    auto clock = std::make_shared<SystemClock>();
    auto scheduler = std::make_shared<QtScheduler>();
    auto access = std::make_shared<ProcAccessProbe>();
    s.environment = environment;
    s.scheduler = scheduler;
    s.clock = clock;
    s.accessProbe = access;
    s.launchRecord = std::make_shared<NullLaunchRecord>();
    s.crashReporting = std::make_shared<NullCrashReporting>();
    s.updater = std::make_shared<NullUpdateService>();
    // The remote values stay at their defaults until the services are wired to a fetched configuration.
    auto shareNudge = std::make_shared<ShareNudge>(
        ShareNudge::Services{preferences, clock, scheduler, environment, std::make_shared<RemoteSettings>(),
                             std::make_shared<AppModelShareQueries>()});
    s.shareSuggestions = shareNudge;
    s.quitPrompter = std::make_shared<MessageBoxQuitPrompter>();
    s.pages = std::make_shared<PlaceholderPages>();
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
        m.errors = std::make_shared<NullErrorRecorder>();
        m.shareSuggestions = shareNudge;
        m.liveUpdaters = std::make_shared<InertLiveUpdaterFactory>();
        m.applyAppearance = [](AppAppearance appearance) {
            if (Appearance* current = Appearance::current()) current->setSetting(appearance);
        };
        return AppModel::makeShared(std::move(m));
    };
    return s;
}

} // namespace hv
