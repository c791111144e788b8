#include "shell/SettingsWindow.h"

#include "kit/AccessibleRoles.h"
#include "kit/CloseKeys.h"
#include "look/Appearance.h"
#include "look/Theme.h"
#include "shell/AccessSettings.h"
#include "shell/GeneralSettings.h"
#include "shell/SettingsTabIcons.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace hv {

SettingsWindow::SettingsWindow(AppModel& model, UpdateService& updater, ShareSuggestions& share,
                               const AccessProbe& probe, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setWindowTitle(tr("Settings"));
    // A reader announces it as the dialog it is, by its title, not as an unnamed area.
    AccessibleRoles::set(*this, QAccessible::Dialog);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_tabs = new QTabWidget;
    m_tabs->setDocumentMode(true);
    m_general = new GeneralSettings(model, updater, share);
    m_access = new AccessSettings(probe);
    m_tabs->addTab(m_general, SettingsTabIcons::general(), tr("General"));
    m_tabs->addTab(m_access, SettingsTabIcons::access(), tr("Full Disk Access"));
    layout->addWidget(m_tabs);
    setFixedWidth(fixedWidth);
    fitHeight();
}

void SettingsWindow::fitHeight() {
    // As high as the content at the fixed width: each wrapping title as many lines as it takes there, no
    // more (a size hint would take a title's lines at some other width).
    const int height = layout()->totalHeightForWidth(fixedWidth);
    if (height > 0 && height != this->height()) setFixedHeight(height);
}

bool SettingsWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest) fitHeight();
    return handled;
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    // What no control took: Escape closes the window, as it does a dialog, and so does Ctrl+W.
    if (CloseKeys::closes(*event)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::background.color(Appearance::currentIsDark()));
}

} // namespace hv
