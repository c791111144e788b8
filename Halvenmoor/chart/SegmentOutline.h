#pragma once

#include "chart/SegmentGeometry.h"

#include <QPainterPath>
#include <QPointF>
#include <optional>

// The rounded wedge of one segment, built directly as one path: an annular sector whose edges lie gap / 2
// inside the nominal wedge, with round corners of the corner radius. No stroker and no path union per frame.
//
// The shape is the "core" (the wedge shrunk by gap / 2 + corner) grown by the corner radius in every
// direction; the highlight outline is the same core grown by 1.5 more.
namespace SegmentOutline {

struct Core {
    double outerRadius = 0; // ro
    double innerRadius = 0; // ri
    double outerStart = 0;  // layout angles of the core's four corners
    double outerEnd = 0;
    double innerStart = 0;
    double innerEnd = 0;
    double round = 0;  // the corner radius the core is grown by
    bool full = false; // a whole ring: no side edges
};

// Nothing to draw: a faded (opacity <= 0.01), hair-thin (<= 0.0005 rad) or flat (<= 0.2 px) segment, or one
// too narrow even for a sharp wedge inside its gaps. Non-finite geometry also draws nothing.
[[nodiscard]] bool isSkipped(const SegmentGeometry& g);

// The core of a segment, with its round corners when they fit and a sharp wedge (round 0) when they do not;
// none when nothing is drawn.
[[nodiscard]] std::optional<Core> core(const SegmentGeometry& g);

// A box around the outline of `core` grown by core.round + extra, found without building it (a little larger
// than the outline's own bounds, never smaller).
[[nodiscard]] QRectF bounds(const Core& core, QPointF center, double extra = 0);

// The outline of `core` grown by core.round + extra around `center`.
[[nodiscard]] QPainterPath path(const Core& core, QPointF center, double extra = 0);

} // namespace SegmentOutline
