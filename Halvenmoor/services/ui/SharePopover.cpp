#include "services/ui/SharePopover.h"

#include "kit/AccessibleRoles.h"
#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/Shadow.h"
#include "look/Theme.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace hv {

namespace {

// Room around the card for its shadow; the arrow's room is added on top.
constexpr int shadowRoom = 14;
constexpr int screenMargin = 8;

Shadow popoverShadow(bool isDark) {
    return {Theme::shadow.resolved(isDark), 12, 0, 3};
}

} // namespace

SharePopover::SharePopover(QWidget* content, QWidget* anchor)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), m_content(content),
      m_anchor(anchor) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    // The press that closes the pop-up must not reach the button under it too, or it would open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    // Read as the panel it is, named after its content, and found by a reader at all.
    AccessibleRoles::set(*this, QAccessible::Dialog);
    AccessibleRoles::listPopup(*this);
    setAccessibleName(content->accessibleName());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(shadowRoom, shadowRoom + arrowHeight, shadowRoom, shadowRoom);
    layout->addWidget(content);
    adjustSize();
    m_tip = QPoint(width() / 2, shadowRoom);
}

QRect SharePopover::cardRect() const {
    return rect().adjusted(shadowRoom, shadowRoom + arrowHeight, -shadowRoom, -shadowRoom);
}

void SharePopover::popUp() {
    adjustSize();
    if (!m_anchor) return;
    const QPoint below = m_anchor->mapToGlobal(QPoint(m_anchor->width() / 2, m_anchor->height()));
    // The arrow's tip touches the anchor; the card slides sideways to stay on screen, the arrow does not.
    int left = below.x() - width() / 2;
    const QScreen* screen = m_anchor->screen() ? m_anchor->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        left = std::clamp(left, area.left() + screenMargin - shadowRoom,
                          std::max(area.left(), area.right() + 1 - screenMargin + shadowRoom - width()));
    }
    const int minTip = shadowRoom + radius + arrowWidth / 2;
    m_tip = QPoint(std::clamp(below.x() - left, minTip, std::max(minTip, width() - minTip)), shadowRoom);
    move(left, below.y() + 2 - shadowRoom);
    // A pop-up takes the keyboard: its first control has it, or Tab and the screen reader would start on the
    // pop-up itself, which nothing shows.
    if (!focusWidget()) focusFirstStop();
    show();
    update();
}

void SharePopover::focusFirstStop() {
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this)) {
            w->setFocus(Qt::PopupFocusReason);
            return;
        }
    }
}

void SharePopover::embedForPicture(QWidget* parent, int tipX) {
    setParent(parent, Qt::Widget);
    setAttribute(Qt::WA_DeleteOnClose, false);
    adjustSize();
    m_tip = QPoint(tipX < 0 ? width() / 2 : tipX, shadowRoom);
}

void SharePopover::closeEvent(QCloseEvent* event) {
    if (!m_closedSent) {
        m_closedSent = true;
        emit closed();
    }
    QWidget::closeEvent(event);
}

namespace {

// Whether an action is on a widget shown, directly or through the menus it is in (a page that is not on
// screen keeps its commands to itself; the menu bar's commands count while the bar shows).
bool isOnScreen(const QAction& action, int depth = 0) {
    for (const QObject* object : action.associatedObjects()) {
        if (const auto* menu = qobject_cast<const QMenu*>(object)) {
            if (depth < 8 && isOnScreen(*menu->menuAction(), depth + 1)) return true;
        } else if (const auto* widget = qobject_cast<const QWidget*>(object); widget && widget->isVisible()) {
            return true;
        }
    }
    return false;
}

// Whether a command of the window answers to the key now.
bool answers(const QAction& action, const QKeySequence& pressed) {
    return action.isEnabled() && action.shortcuts().contains(pressed) && isOnScreen(action);
}

} // namespace

void SharePopover::keyPressEvent(QKeyEvent* event) {
    // Keys without Ctrl or Alt stay the panel's (Escape, Tab, Space), but for the Back and Forward keys.
    QWidget* window = m_anchor ? m_anchor->window() : nullptr;
    const bool history = event->key() == Qt::Key_Back || event->key() == Qt::Key_Forward;
    if (!window || (!history && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))))
        return QWidget::keyPressEvent(event);
    const QKeySequence pressed(event->keyCombination());
    for (QAction* action : window->findChildren<QAction*>()) {
        if (answers(*action, pressed)) {
            close();
            // After the pop-up has let the keyboard go: the command may open a window or a dialog.
            QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
            return;
        }
    }
    if (auto* bar = window->findChild<QMenuBar*>()) {
        for (QAction* menu : bar->actions()) {
            if (menu->isVisible() && menu->isEnabled() && menu->menu() &&
                QKeySequence::mnemonic(menu->text()) == pressed) {
                close();
                bar->setActiveAction(menu);
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

void SharePopover::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    const double tipX = m_tip.x();
    // The card and its arrow as one outline, so that the border runs round both without a seam.
    QPainterPath arrow;
    arrow.moveTo(tipX - arrowWidth / 2.0, card.top() + 1);
    arrow.cubicTo(tipX - arrowWidth / 2.0 + 5, card.top(), tipX - 3.5, card.top() - arrowHeight + 1.5, tipX,
                  card.top() - arrowHeight);
    arrow.cubicTo(tipX + 3.5, card.top() - arrowHeight + 1.5, tipX + arrowWidth / 2.0 - 5, card.top(),
                  tipX + arrowWidth / 2.0, card.top() + 1);
    arrow.closeSubpath();
    const QPainterPath outline = ContinuousRect::path(card, radius).united(arrow).simplified();
    popoverShadow(dark).paint(p, card, radius);
    p.fillPath(outline, Theme::cardBottom.color(dark));
    p.setPen(QPen(Theme::cardBorderTop.color(dark), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
}

} // namespace hv
