#pragma once

#include <QProxyStyle>

// Fusion as it is, but for the menu bar's keyboard mode: Fusion lights a menu's title only while its menu is
// open, so with the bar holding the keyboard (Alt let go, or Escape out of a menu) nothing showed which menu
// the arrows and Return would open. There the current title is drawn lit as an open one is.
class MenuBarFocusStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Takes ownership of `base`.
    explicit MenuBarFocusStyle(QStyle* base);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};
