#pragma once

#include "shell/ShellServices.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>

namespace hv {

class AboutWindow;
class AppMenus;
class AppModel;
class LaunchHooks;
class MainWindow;
class SettingsWindow;

/// The app's life cycle: the launch sequence, the main window, the About and Settings windows, the menus,
/// activation by a later launch, and quitting with its warnings. One per process; lives until the process
/// ends. Main thread only.
class AppShell : public QObject {
    Q_OBJECT
public:
    /// Installs the size formatting hooks (the locale's decimal separator, the unit names) before anything
    /// formats a size; nothing else happens until finishLaunching().
    explicit AppShell(ShellServices services, QObject* parent = nullptr);
    ~AppShell() override;

    /// The launch sequence, once, in this order: take the model, apply its appearance, record the launch,
    /// start crash reporting and remote settings, start the updater, show the main window, count the launch
    /// for the share suggestions.
    void finishLaunching();
    /// Brings the main window to the front, building it on first use.
    void showMainWindow();
    /// Shows the About window (one at most; an open one comes forward).
    void showAbout();
    /// Shows the Settings window (one at most; an open one comes forward).
    void showSettings();
    /// A quit request from any route: asks the prompter when work would be lost; on yes, stops running work
    /// (scans cancelled, shutdown participants told), waits for pending saves of what is shown (at most
    /// savesWaitBound; after that the prompter asks again, and "Cancel" keeps the app running) and quits the
    /// event loop. Returns false when the person chose to stay at the first warning; a request made while a
    /// quit waits for its saves changes nothing.
    bool requestQuit();
    /// How long a quit waits for saves before it asks.
    static constexpr std::chrono::milliseconds savesWaitBound{3000};

    [[nodiscard]] AppModel* model() const { return m_model; }
    [[nodiscard]] MainWindow* mainWindow() const;
    [[nodiscard]] AppMenus* menus() const { return m_menus; }
    [[nodiscard]] AboutWindow* aboutWindow() const;
    [[nodiscard]] SettingsWindow* settingsWindow() const;
    [[nodiscard]] LaunchHooks* launchHooks() const { return m_hooks.get(); }

    /// The real services of a desktop session, for main().
    [[nodiscard]] static ShellServices realServices();

signals:
    /// Emitted when the shell has decided to quit, before the event loop is asked to end.
    void quitting();

private:
    /// A window of the app closed: when none is left visible, that is a quit request.
    void windowClosed();
    void watchClose(QWidget* window);
    void stopWork();
    void exitEventLoop();
    [[nodiscard]] QStringList visibleWindowTitles() const;

    ShellServices m_services;
    QPointer<AppModel> m_model;
    bool m_launched = false;
    bool m_tearingDown = false;
    bool m_waitingForSaves = false;
    QPointer<MainWindow> m_mainWindow;
    AppMenus* m_menus = nullptr;
    QPointer<AboutWindow> m_about;
    QPointer<SettingsWindow> m_settings;
    std::unique_ptr<LaunchHooks> m_hooks;
};

} // namespace hv
