#include "shell/SettingsWindow.h"

#include "look/Appearance.h"
#include "look/Theme.h"
#include "shell/AccessSettings.h"
#include "shell/GeneralSettings.h"

#include <QPainter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace hv {

SettingsWindow::SettingsWindow(AppModel& model, UpdateService& updater, ShareSuggestions& share,
                               const AccessProbe& probe, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setWindowTitle(tr("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_tabs = new QTabWidget;
    m_tabs->setDocumentMode(true);
    m_general = new GeneralSettings(model, updater, share);
    m_access = new AccessSettings(probe);
    m_tabs->addTab(m_general, tr("General"));
    m_tabs->addTab(m_access, tr("Full Disk Access"));
    layout->addWidget(m_tabs);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_tabs->setFixedWidth(520 - 16);
}

void SettingsWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::background.color(Appearance::currentIsDark()));
}

} // namespace hv
