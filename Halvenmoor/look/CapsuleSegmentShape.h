#pragma once

#include "look/SegmentStyle.h"

#include <QPainterPath>
#include <QRectF>

// A rectangle rounded like a capsule only at the ends named by `edges`: radius half the height there (the
// width does not enter), square corners elsewhere; continuous corners.
struct CapsuleSegmentShape {
    SegmentEdges edges;

    [[nodiscard]] QPainterPath path(const QRectF& rect) const;
};
