/*
 * A graphics effect that fades its source and shrinks it about its centre. set() clamps the values
 * and repaints only on a change; draw() draws the source directly when nothing is faded or scaled.
 */
#include "kit/FadeScaleEffect.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

FadeScaleEffect::FadeScaleEffect(QObject* parent) : QGraphicsEffect(parent) {}

void FadeScaleEffect::set(double opacity, double scale) {
    // NaN opacity hides the source and NaN scale keeps full size; scale never drops below 0.01.
    opacity = std::isnan(opacity) ? 0 : std::clamp(opacity, 0.0, 1.0);
    scale = std::isnan(scale) ? 1 : std::clamp(scale, 0.01, 1.0);
    if (opacity == m_opacity && scale == m_scale) return;
    m_opacity = opacity;
    m_scale = scale;
    update();
}

void FadeScaleEffect::draw(QPainter* painter) {
    if (m_opacity <= 0) return;
    if (m_opacity >= 1 && m_scale >= 1) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    // The pixmap comes with the offset at which it belongs in logical coordinates.
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (picture.isNull()) return;
    const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
    painter->save();
    // The fade multiplies any opacity the painter already has.
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaling about the centre: with scale 0.5 and centre (50, 50), the point (0, 0) lands at (25,
    // 25).
    painter->translate(centre);
    painter->scale(m_scale, m_scale);
    painter->translate(-centre);
    painter->drawPixmap(offset, picture);
    painter->restore();
}
