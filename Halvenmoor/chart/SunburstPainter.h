#pragma once

#include "chart/SegmentGeometry.h"
#include "chart/ZoomMap.h"
#include "layout/SunburstLayout.h"
#include "look/SegmentColor.h"

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <functional>
#include <optional>

// Turns a layout (or two, during a zoom) into one frame of the sunburst. Stateless: the view passes the
// frame's progress, pulse levels and highlight. Every function draws with the painter's current transform
// and device pixel ratio.
namespace SunburstPainter {

// Where and how the chart is drawn.
struct Frame {
    QPointF center;
    double scale = 1;
    bool dark = true;
    // What the painter can reach; segments wholly outside it are not drawn (null: everything).
    QRectF visible;
};

// 4p³ below one half, 1 - (2 - 2p)³ / 2 above.
[[nodiscard]] double easeInOutCubic(double p);

// A segment of the layout as it stands: its angles (at least 0), its ring, gap and corner.
[[nodiscard]] SegmentGeometry nominalGeometry(const hv::SunburstSegment& segment, double scale);
// The segment while the rings unfold at linear progress p: each ring starts 0.06 after the one inside it,
// grows outwards over 0.55 of the time and fades in; all angles open clockwise from 0 by the eased progress.
[[nodiscard]] SegmentGeometry blossomGeometry(const hv::SunburstSegment& segment, double scale, double p);
// Where a segment of the old layout goes when it has no place in the new one (angles within 0 ... newSweep).
[[nodiscard]] SegmentGeometry zoomTarget(const hv::SunburstSegment& old, const ZoomMap& map, double newSweep,
                                         double scale);
// Where a segment that only the new layout has comes from (angles within 0 ... oldSweep), transparent.
[[nodiscard]] SegmentGeometry zoomSource(const hv::SunburstSegment& added, const ZoomMap& map,
                                         double oldSweep, double scale);

// The drawing colour of a segment (Display P3 components) in the frame's appearance.
[[nodiscard]] SegmentColor::Rgb drawColor(const hv::SunburstSegment& segment, bool dark);
// Display P3 components as a painter colour.
[[nodiscard]] QColor p3Color(const SegmentColor::Rgb& rgb);

// One segment: the highlight outline first when asked (1.5 px around the shape), then the shape filled with
// a radial shade from 0.9 of the colour at the inner radius to the colour at the outer one.
void drawSegment(QPainter& painter, const SegmentGeometry& g, bool highlighted, const SegmentColor::Rgb& rgb,
                 const Frame& frame);
// The disc in the middle with its hairline, drawn over everything.
void drawCenterDisc(QPainter& painter, const Frame& frame);

void drawBlossom(QPainter& painter, const hv::SunburstLayout& layout, const Frame& frame, double p);
// Old segments without a place in the new layout glide to where the map sends them and fade; then every new
// segment glides (and recolours) from its old place, or grows out of the old picture and fades in.
void drawZoom(QPainter& painter, const hv::SunburstLayout& from, const hv::SunburstLayout& to,
              const ZoomMap& map, const Frame& frame, double p);
// One segment as the still chart draws it, darkened by up to a third by its pulse `level`.
void drawStaticSegment(QPainter& painter, const hv::SunburstSegment& segment, double level, bool highlighted,
                       const Frame& frame);
// Every segment of the still chart (without the centre disc); `level` gives a key's pulse (none: all 0).
void drawStatic(QPainter& painter, const hv::SunburstLayout& layout, const Frame& frame,
                const std::function<double(hv::SegmentKey)>& level = {},
                std::optional<hv::SegmentKey> highlighted = std::nullopt);

// The area a still segment paints, highlight outline included; empty when it draws nothing.
[[nodiscard]] QRectF segmentBounds(const hv::SunburstSegment& segment, const Frame& frame);

} // namespace SunburstPainter
