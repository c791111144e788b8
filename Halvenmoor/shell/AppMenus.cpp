/*
 * Fills a menu bar with three menus and keeps their enabled and checked states in step with the
 * model. sync reads the current report and the deletion mode; syncGo tracks the shown report page
 * and listens to that report's forwardStackChanged, replacing the connection when the report
 * changes. An application-wide event filter opens the bar from the keyboard and turns the mouse's
 * back and forward buttons over the bar's window into Back and Forward. Commands that depend on
 * the page check again when triggered, because the menu's state can lag behind the page.
 */
#include "shell/AppMenus.h"

#include "model/AppModel.h"
#include "report/ReportHistory.h"
#include "report/ReportModel.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>

namespace hv {

namespace {

// The action is the lambda's context, so the connection ends with the action. An empty function
// makes the item do nothing.
QAction* addCommand(QMenu* menu, const QString& title, const std::function<void()>& fn) {
    QAction* action = menu->addAction(title);
    QObject::connect(action, &QAction::triggered, action, [fn] {
        if (fn) fn();
    });
    return action;
}

/// `primary` first, then the platform's keys for `standard`, then `key`, each once.
QList<QKeySequence> historyKeys(QKeySequence primary, QKeySequence::StandardKey standard, Qt::Key key) {
    // The primary key goes first because setShortcuts shows the first key in the menu. A platform
    // binding equal to it, or to `key`, is skipped, so no sequence appears twice.
    QList<QKeySequence> keys{primary};
    for (const QKeySequence& k : QKeySequence::keyBindings(standard) + QList<QKeySequence>{QKeySequence(key)})
        if (!keys.contains(k)) keys.push_back(k);
    return keys;
}

} // namespace

AppMenus::AppMenus(AppModel& model, QMenuBar& bar, Commands commands, QObject* parent)
    : QObject(parent), m_model(&model), m_commands(std::move(commands)) {
    m_appMenu = bar.addMenu(QStringLiteral("Halvenmoor"));
    // NoRole keeps Qt from moving or renaming the item according to its title's text.
    addCommand(m_appMenu, tr("About Halvenmoor"), m_commands.about)->setMenuRole(QAction::NoRole);
    addCommand(m_appMenu, tr("Check for Updates…"), m_commands.checkForUpdates)->setMenuRole(QAction::NoRole);
    m_appMenu->addSeparator();
    QAction* settings = addCommand(m_appMenu, tr("Settings…"), m_commands.settings);
    settings->setMenuRole(QAction::NoRole);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_appMenu->addSeparator();
    m_quit = addCommand(m_appMenu, tr("Quit"), m_commands.quit);
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::NoRole);

    m_fileMenu = bar.addMenu(tr("&File"));
    QAction* scan = addCommand(m_fileMenu, tr("Scan Folder…"), [this] {
        // The main window is brought forward only when a folder was actually chosen.
        if (m_model && m_model->chooseFolder() && m_commands.showMainWindow) m_commands.showMainWindow();
    });
    scan->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_fileMenu->addSeparator();
    m_export = addCommand(m_fileMenu, tr("Export Scan Result to CSV…"), [this] {
        // Checked again: the menu may be older than the page.
        if (m_model && m_model->currentReport() && m_commands.exportCsv) m_commands.exportCsv();
    });
    m_export->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_fileMenu->addSeparator();
    m_trash = m_fileMenu->addAction(tr("Empty Waste Bin to Trash"));
    m_trash->setCheckable(true);
    // For a checkable action, triggered carries the new checked state, which becomes the deletion
    // mode. sync then sets the check mark back from the model.
    connect(m_trash, &QAction::triggered, this, [this](bool on) {
        if (m_model) m_model->setDeletionMode(on ? DeletionMode::moveToTrash : DeletionMode::permanent);
    });

    m_goMenu = bar.addMenu(tr("&Go"));
    m_back = addCommand(m_goMenu, tr("Back"), [this] {
        // Decided at the moment of the command: the menu may be older than the page.
        if (const std::shared_ptr<ReportModel> report = shownReport()) {
            // The callback captures a guarded pointer to the model rather than this. It sets the
            // sources page only if the model still exists when it is called.
            QPointer<AppModel> model = m_model;
            ReportHistory::back(*report, [model] {
                if (model) model->setPage(AppModel::Page::sources());
            });
        }
    });
    m_back->setShortcuts(
        historyKeys(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), QKeySequence::Back, Qt::Key_Back));
    m_forward = addCommand(m_goMenu, tr("Forward"), [this] {
        if (const std::shared_ptr<ReportModel> report = shownReport()) ReportHistory::forward(*report);
    });
    m_forward->setShortcuts(
        historyKeys(QKeySequence(Qt::CTRL | Qt::Key_BracketRight), QKeySequence::Forward, Qt::Key_Forward));
    m_window = bar.window();
    m_bar = &bar;
    // The filter is installed on the application, so it sees key, focus and mouse events of every
    // widget, as openBarByKey and the mouse-button handling need.
    qApp->installEventFilter(this);

    connect(&model, &AppModel::pageChanged, this, &AppMenus::sync);
    // The report page makes its report when it is built, which may come after this: look again then.
    connect(&model, &AppModel::pageChanged, this, &AppMenus::sync, Qt::QueuedConnection);
    connect(&model, &AppModel::sourcesChanged, this, &AppMenus::sync);
    connect(&model, &AppModel::deletionModeChanged, this, &AppMenus::sync);
    // Report models are not observed: look again whenever a menu opens.
    connect(m_fileMenu, &QMenu::aboutToShow, this, &AppMenus::sync);
    connect(m_goMenu, &QMenu::aboutToShow, this, &AppMenus::sync);
    sync();
}

void AppMenus::sync() {
    if (!m_model) return;
    m_export->setEnabled(m_model->currentReport() != nullptr);
    m_trash->setChecked(m_model->deletionMode() == DeletionMode::moveToTrash);
    syncGo();
}

std::shared_ptr<ReportModel> AppMenus::shownReport() const {
    if (!m_model || !m_model->page().isReport()) return nullptr;
    return std::dynamic_pointer_cast<ReportModel>(m_model->currentReport());
}

void AppMenus::syncGo() {
    const std::shared_ptr<ReportModel> report = shownReport();
    // The connection is swapped only when a different report is shown, so repeated syncs never
    // stack connections. If the report is destroyed, the QPointer compares as null.
    if (report.get() != m_observed.data()) {
        disconnect(m_observedForward);
        m_observed = report.get();
        if (report)
            m_observedForward =
                connect(report.get(), &ReportModel::forwardStackChanged, this, &AppMenus::syncGo);
    }
    m_back->setEnabled(report != nullptr);
    m_forward->setEnabled(report && ReportHistory::canGoForward(*report));
}

bool AppMenus::openBarByKey(QObject* watched, QEvent* event) {
    // A key comes to the window first, then to the focused widget and up its parents: look at widgets only.
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    const bool inWindow = m_window && widget->window() == m_window;
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a bare Alt press arms the flag; any other key press clears it. For example, Alt
        // then Left leaves it false, so releasing Alt afterwards opens nothing.
        m_altAlone = key->key() == Qt::Key_Alt && key->modifiers() == Qt::AltModifier;
        // F10 counts only without modifiers and only inside the bar's window.
        if (!inWindow || key->key() != Qt::Key_F10 || key->modifiers() != Qt::NoModifier) return false;
        break;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat releases neither open the bar nor clear the flag, because holding Alt
        // produces repeated release events.
        const bool opens = m_altAlone && key->key() == Qt::Key_Alt && inWindow && !key->isAutoRepeat();
        if (!key->isAutoRepeat()) m_altAlone = false;
        if (!opens) return false;
        break;
    }
    case QEvent::ShortcutOverride:
        // A key that a shortcut takes (Alt+Up) never comes as a key press: Alt was not let go alone then.
        if (static_cast<const QKeyEvent*>(event)->key() != Qt::Key_Alt) m_altAlone = false;
        return false;
    case QEvent::FocusOut:
        // Qt's own way in takes the keyboard to the bar as Alt goes up, before the release comes here.
        if (static_cast<const QFocusEvent*>(event)->reason() != Qt::MenuBarFocusReason) m_altAlone = false;
        return false;
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::WindowDeactivate:
        m_altAlone = false;
        return false;
    default:
        return false;
    }
    // The first visible, enabled entry that has a menu becomes active. Returning true consumes the
    // key so no widget acts on it.
    if (!m_bar || !m_bar->isVisible()) return false;
    for (QAction* menu : m_bar->actions())
        if (menu->isVisible() && menu->isEnabled() && menu->menu()) {
            m_bar->setActiveAction(menu);
            return true;
        }
    return false;
}

bool AppMenus::eventFilter(QObject* watched, QEvent* event) {
    if (openBarByKey(watched, event)) return true;
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    // Only the back and forward mouse buttons are handled; every other press passes through after
    // openBarByKey has cleared the Alt flag.
    if (button != Qt::BackButton && button != Qt::ForwardButton) return false;
    if (!m_window || static_cast<QWidget*>(watched)->window() != m_window) return false;
    QAction* action = button == Qt::BackButton ? m_back : m_forward;
    // The enabled state is brought up to date at the moment of the press, because a queued sync
    // may still be pending after a page change.
    syncGo();
    if (!action->isEnabled()) return false;
    // Taken here, so the widget under the pointer and its parents never see it (one step per press).
    event->accept();
    action->trigger();
    return true;
}

QList<QAction*> AppMenus::appWideActions() const {
    QList<QAction*> actions;
    for (const QMenu* menu : {m_appMenu, m_fileMenu, m_goMenu})
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) actions.append(action);
    return actions;
}

void AppMenus::addWindow(QWidget* window) {
    if (!window) return;
    for (QAction* action : appWideActions())
        if (!window->actions().contains(action)) window->addAction(action);
}

bool AppMenus::performAppMenuItem(const QString& prefix) {
    for (QAction* action : m_appMenu->actions()) {
        if (action->isSeparator()) continue;
        QString title = action->text();
        // The mnemonic marker is removed before matching, so "&About Halvenmoor" matches the
        // prefix "About".
        title.remove(QLatin1Char('&'));
        if (title.startsWith(prefix, Qt::CaseSensitive)) {
            action->trigger();
            return true;
        }
    }
    return false;
}

} // namespace hv
