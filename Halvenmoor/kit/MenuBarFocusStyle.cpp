/*
 * Draws a menu bar title as pressed when the bar has the keyboard focus and that title is selected
 * but not yet pressed; everything else goes to the base style unchanged.
 */
#include "kit/MenuBarFocusStyle.h"

#include <QStyleOptionMenuItem>
#include <QWidget>

MenuBarFocusStyle::MenuBarFocusStyle(QStyle* base) : QProxyStyle(base) {}

void MenuBarFocusStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    // The copy with State_Sunken added is drawn in place of the original option, which stays as it
    // was.
    if (element == CE_MenuBarItem && item && widget && widget->hasFocus() && (item->state & State_Selected) &&
        !(item->state & State_Sunken)) {
        QStyleOptionMenuItem lit = *item;
        lit.state |= State_Sunken;
        QProxyStyle::drawControl(element, &lit, painter, widget);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
