/*
 * Paints the look shared by raised controls: a shadow, a continuous capsule fill and a one-pixel
 * hairline outline. paint runs them in that order so the fill covers the shadow and the outline
 * lies on top. shadowMargins turns the shadow's extent into whole pixels that widgets reserve
 * around their capsule.
 */
#include "kit/RaisedCapsule.h"

#include "look/ContinuousRect.h"
#include "look/Shadow.h"
#include "look/Theme.h"

#include <cmath>

namespace {
Shadow capsuleShadow(bool isDark) {
    return {Theme::shadow.resolved(isDark).withOpacityScaled(0.7), 4, 0, 2};
}
} // namespace

namespace RaisedCapsule {

QMargins shadowMargins() {
    // isDark only changes the colour passed in here. Rounding each side up, so 5.2 becomes 6,
    // keeps the shadow from being clipped.
    const QMarginsF e = capsuleShadow(true).extent();
    return {int(std::ceil(e.left())), int(std::ceil(e.top())), int(std::ceil(e.right())),
            int(std::ceil(e.bottom()))};
}

void paintShadow(QPainter& painter, const QRectF& capsule, bool isDark) {
    // Half the shorter side gives fully round ends: a 30-px-high capsule gets radius 15.
    capsuleShadow(isDark).paint(painter, capsule, std::min(capsule.width(), capsule.height()) / 2);
}

void paintOutline(QPainter& painter, const QRectF& capsule, bool isDark) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::hairline.color(isDark), 1));
    // Insetting by half a pixel centres the 1-px stroke on a pixel row inside the edge, so it
    // lands crisply within the capsule.
    painter.drawPath(ContinuousRect::capsule(capsule.adjusted(0.5, 0.5, -0.5, -0.5)));
    painter.restore();
}

void paint(QPainter& painter, const QRectF& capsule, const SrgbColor& fill, bool isDark) {
    paintShadow(painter, capsule, isDark);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ContinuousRect::capsule(capsule), fill.toQColor());
    painter.restore();
    paintOutline(painter, capsule, isDark);
}

} // namespace RaisedCapsule
