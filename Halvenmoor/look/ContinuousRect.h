#pragma once

#include <QPainterPath>
#include <QRectF>

// Radii of the four corners of a rounded rectangle, in logical pixels.
struct CornerRadii {
    qreal topLeft = 0;
    qreal topRight = 0;
    qreal bottomRight = 0;
    qreal bottomLeft = 0;
};

// Rounded rectangles with continuous corners: the curvature grows smoothly out of the straight edge instead
// of jumping to a circle, as the app's cards, pills and bars are drawn. A corner with radius r starts
// about 1.6 r from its corner along each edge; where the rectangle is too small for that, the smoothing is
// reduced down to a circular arc, and a radius beyond half the shorter side is limited to it (so r = h / 2
// gives a capsule).
namespace ContinuousRect {

// The closed outline, clockwise from the end of the top-left corner. A negative or NaN radius counts as 0.
[[nodiscard]] QPainterPath path(const QRectF& rect, const CornerRadii& radii);
[[nodiscard]] QPainterPath path(const QRectF& rect, qreal radius);
// A capsule: every radius half the shorter side.
[[nodiscard]] QPainterPath capsule(const QRectF& rect);

} // namespace ContinuousRect
