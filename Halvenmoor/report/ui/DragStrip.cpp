#include "report/ui/DragStrip.h"

#include <QMouseEvent>
#include <QWindow>

DragStrip::DragStrip(QWidget* parent) : QWidget(parent) {
    setMinimumWidth(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void DragStrip::mousePressEvent(QMouseEvent* event) {
    QWindow* handle = window()->windowHandle();
    // A platform without system moves leaves the window where it is.
    if (event->button() == Qt::LeftButton && handle && handle->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
