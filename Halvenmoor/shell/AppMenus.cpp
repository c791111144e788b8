#include "shell/AppMenus.h"

#include "model/AppModel.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace hv {

namespace {

QAction* addCommand(QMenu* menu, const QString& title, const std::function<void()>& fn) {
    QAction* action = menu->addAction(title);
    QObject::connect(action, &QAction::triggered, action, [fn] {
        if (fn) fn();
    });
    return action;
}

} // namespace

AppMenus::AppMenus(AppModel& model, QMenuBar& bar, Commands commands, QObject* parent)
    : QObject(parent), m_model(&model), m_commands(std::move(commands)) {
    m_appMenu = bar.addMenu(QStringLiteral("Halvenmoor"));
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
        if (m_model) m_model->chooseFolder();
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
    connect(m_trash, &QAction::triggered, this, [this](bool on) {
        if (m_model) m_model->setDeletionMode(on ? DeletionMode::moveToTrash : DeletionMode::permanent);
    });

    connect(&model, &AppModel::pageChanged, this, &AppMenus::sync);
    connect(&model, &AppModel::sourcesChanged, this, &AppMenus::sync);
    connect(&model, &AppModel::deletionModeChanged, this, &AppMenus::sync);
    // Report models are not observed: look again whenever a menu opens.
    connect(m_fileMenu, &QMenu::aboutToShow, this, &AppMenus::sync);
    sync();
}

void AppMenus::sync() {
    if (!m_model) return;
    m_export->setEnabled(m_model->currentReport() != nullptr);
    m_trash->setChecked(m_model->deletionMode() == DeletionMode::moveToTrash);
}

bool AppMenus::performAppMenuItem(const QString& prefix) {
    for (QAction* action : m_appMenu->actions()) {
        if (action->isSeparator()) continue;
        QString title = action->text();
        title.remove(QLatin1Char('&'));
        if (title.startsWith(prefix, Qt::CaseSensitive)) {
            action->trigger();
            return true;
        }
    }
    return false;
}

} // namespace hv
