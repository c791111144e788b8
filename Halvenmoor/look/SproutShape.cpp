/*
 * Builds the sprout logo from fractions of the rectangle, so every point scales with its width and
 * height independently.
 */
#include "look/SproutShape.h"

QPainterPath SproutShape::path(const QRectF& rect) {
    const auto p = [&rect](double fx, double fy) {
        return QPointF(rect.left() + fx * rect.width(), rect.top() + fy * rect.height());
    };
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // Stem.
    path.moveTo(p(0.47, 0.98));
    // The stem is 0.08 wide at its top (x 0.47 to 0.55), and both edges bow left through control
    // points at x 0.42 and 0.50.
    path.quadTo(p(0.42, 0.74), p(0.47, 0.50));
    path.lineTo(p(0.55, 0.50));
    path.quadTo(p(0.50, 0.74), p(0.55, 0.98));
    path.closeSubpath();
    // Left leaf.
    path.moveTo(p(0.50, 0.54));
    // Each leaf starts and ends at the stem's top, y 0.54 and 0.46.
    path.quadTo(p(0.02, 0.52), p(0.04, 0.10));
    path.quadTo(p(0.46, 0.08), p(0.50, 0.54));
    path.closeSubpath();
    // Right leaf.
    path.moveTo(p(0.52, 0.46));
    path.quadTo(p(0.56, 0.02), p(0.96, 0.02));
    path.quadTo(p(0.98, 0.44), p(0.52, 0.46));
    path.closeSubpath();
    return path;
}
