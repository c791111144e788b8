/*
 * Gives the corners on the leading (left) side, the trailing (right) side, or both, a radius of
 * half the height.
 */
#include "look/CapsuleSegmentShape.h"

#include "look/ContinuousRect.h"

QPainterPath CapsuleSegmentShape::path(const QRectF& rect) const {
    const qreal r = rect.height() / 2;
    const qreal left = edges.leading ? r : 0;
    const qreal right = edges.trailing ? r : 0;
    return ContinuousRect::path(rect, CornerRadii{left, right, right, left});
}
