#pragma once

#include <QWidget>

/// The free part of the report page's top strip: dragging it moves the window (the window manager does the
/// move, as on a title bar). At least 8 wide; takes the strip's remaining width.
class DragStrip : public QWidget {
    Q_OBJECT
public:
    explicit DragStrip(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
