#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QWidget;
class QMenu;
class QMenuBar;

namespace hv {

class AppModel;
class ReportModel;

/// The menu bar's commands: the app menu (About Halvenmoor, Check for Updates…, Settings…, Quit with Ctrl+Q)
/// and the File menu (Scan Folder… with Ctrl+O, Export Scan Result to CSV… with Ctrl+E while a report is
/// shown, the "Empty Waste Bin to Trash" switch) and the Go menu (Back with Ctrl+[, Forward with Ctrl+], also
/// on the platform's Back and Forward keys and the mouse's back and forward buttons over the window; both
/// only while a report page is shown, Forward only while the report has forward history). The export item
/// and the switch follow the model; the switch writes the deletion mode through the model. From the keyboard,
/// F10, or Alt pressed and let go alone, opens the bar's first menu in the bar's window (the arrows then go
/// from menu to menu); Alt with a menu's underlined letter opens that menu. Main thread only.
class AppMenus : public QObject {
    Q_OBJECT
public:
    /// What the commands do beyond the model.
    struct Commands {
        std::function<void()> about;
        std::function<void()> checkForUpdates;
        std::function<void()> settings;
        std::function<void()> quit;
        std::function<void()> exportCsv;
        /// Brings the main window forward: a folder chosen from another window is scanned and shown there.
        std::function<void()> showMainWindow;
    };

    /// Fills `bar` (not owned) with the three menus.
    AppMenus(AppModel& model, QMenuBar& bar, Commands commands, QObject* parent = nullptr);

    [[nodiscard]] QMenu* appMenu() const { return m_appMenu; }
    [[nodiscard]] QMenu* fileMenu() const { return m_fileMenu; }
    [[nodiscard]] QAction* exportAction() const { return m_export; }
    [[nodiscard]] QAction* trashAction() const { return m_trash; }
    [[nodiscard]] QAction* quitAction() const { return m_quit; }
    [[nodiscard]] QMenu* goMenu() const { return m_goMenu; }
    [[nodiscard]] QAction* backAction() const { return m_back; }
    [[nodiscard]] QAction* forwardAction() const { return m_forward; }

    /// Makes the app menu's, the File menu's and the Go menu's commands reach from `window` too (their
    /// shortcuts work while it is the active window), so that they work from every window of the app, also
    /// while the main window is closed. Adding a window twice changes nothing; the menus do not own it.
    void addWindow(QWidget* window);
    /// The commands that every window of the app carries.
    [[nodiscard]] QList<QAction*> appWideActions() const;

    /// Performs the first item of the app menu whose title (without its mnemonic marker) begins with
    /// `prefix`, case-sensitively; false when none does.
    bool performAppMenuItem(const QString& prefix);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// The keyboard's way into the menu bar; true when the event opened it.
    bool openBarByKey(QObject* watched, QEvent* event);
    void sync();
    void syncGo();
    /// The report model of the report page shown, if any.
    [[nodiscard]] std::shared_ptr<ReportModel> shownReport() const;

    QPointer<AppModel> m_model;
    Commands m_commands;
    QMenu* m_appMenu;
    QMenu* m_fileMenu;
    QAction* m_export;
    QAction* m_trash;
    QAction* m_quit;
    QMenu* m_goMenu;
    QAction* m_back;
    QAction* m_forward;
    QPointer<QWidget> m_window;
    QPointer<QMenuBar> m_bar;
    /// Alt is down and nothing else was pressed since.
    bool m_altAlone = false;
    QPointer<ReportModel> m_observed;
    QMetaObject::Connection m_observedForward;
};

} // namespace hv
