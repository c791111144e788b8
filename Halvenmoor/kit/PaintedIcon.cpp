/*
 * Wraps a drawing function as an icon engine. `paint` centres a square in the asked rectangle,
 * dims a disabled icon, and calls the function with that square and whether the icon is On.
 * `pixmap` and `scaledPixmap` paint through the same path onto a transparent pixmap of the device
 * pixel size, so every route reaches the function.
 */
#include "kit/PaintedIcon.h"

#include <QPainter>
#include <QPixmap>
#include <cmath>

PaintedIcon::PaintedIcon(Painter paint) : m_paint(std::move(paint)) {}

QIcon PaintedIcon::make(Painter paint) {
    return QIcon(new PaintedIcon(std::move(paint)));
}

void PaintedIcon::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) {
    // An empty function draws nothing, which leaves the pixmaps transparent.
    if (!m_paint) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (mode == QIcon::Disabled) painter->setOpacity(0.45);
    const qreal side = std::min(rect.width(), rect.height());
    // The largest centred square: a 20×16 rectangle gives a 16-px square offset 2 px to the right.
    const QRectF box(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
    m_paint(*painter, box, state == QIcon::On);
    painter->restore();
}

QPixmap PaintedIcon::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    return scaledPixmap(size, mode, state, 1);
}

QPixmap PaintedIcon::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) {
    // The pixmap is rounded up to device pixels, while the painter's scale lets the function work
    // in logical units: 16×16 at scale 1.5 gives a 24×24 pixmap with ratio 1.5.
    QPixmap pixmap(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.scale(scale, scale);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    painter.end();
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

// The copy shares the same function object by copying it, with no other state to carry.
QIconEngine* PaintedIcon::clone() const {
    return new PaintedIcon(m_paint);
}
