#pragma once

#include <QObject>

class QWidget;
class Tween;

// Whether the pointer is over a widget, and a level that follows it: towards 1 on entering, towards 0 on
// leaving, over `seconds` with ease-out (at once for 0). It watches the widget's enter and leave events
// itself and repaints the widget at every change of level. A child of the widget, which owns it.
class HoverFade : public QObject {
    Q_OBJECT

public:
    explicit HoverFade(QWidget* widget, double seconds = 0.12);

    [[nodiscard]] bool isHovered() const { return m_hovered; }
    // 0 (not hovered) to 1 (hovered), mid-way while fading.
    [[nodiscard]] double level() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Tween* m_level;
    double m_seconds;
    bool m_hovered = false;
};
