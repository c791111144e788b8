/*
 * Computes where each sunburst segment sits in a still, unfolding or zooming frame, and paints
 * segments, the centre disc and whole layouts with a QPainter. Every geometry function starts from
 * ringGeometry, so radii, gap and corner always come from ChartGeometry by depth and scale; the
 * animated variants then rescale angles, the outer radius or opacity. drawSegment does all the
 * segment painting: it asks SegmentOutline for a core shape, culls against Frame::visible, then
 * paints the optional highlight, the fill and a shade. The draw* functions walk a layout's rings
 * and feed drawSegment, keeping no state between calls.
 */
#include "chart/SunburstPainter.h"

#include "chart/ChartGeometry.h"
#include "chart/SegmentOutline.h"
#include "look/Theme.h"

#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace SunburstPainter {

namespace {

// The highlight outline shows this far around a segment.
constexpr double highlightWidth = 1.5;

// Multiplies every component by f. drawStaticSegment passes 1 - 0.33 × level, so a level of 1
// keeps 0.67 of each component.
SegmentColor::Rgb scaled(const SegmentColor::Rgb& c, double f) {
    return {c.red * f, c.green * f, c.blue * f};
}

// Per-component linear blend: t = 0 gives a, t = 1 gives b, and t = 0.25 lands a quarter of the
// way from a to b.
SegmentColor::Rgb mixed(const SegmentColor::Rgb& a, const SegmentColor::Rgb& b, double t) {
    return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t};
}

// Builds a segment from its angles and ring depth, taking inner and outer radius, gap and corner
// from ChartGeometry at this scale.
SegmentGeometry ringGeometry(int depth, double start, double end, double scale) {
    const ChartGeometry::Radii radii = ChartGeometry::ringRadii(depth, scale);
    return {start,
            end,
            radii.inner,
            radii.outer,
            1,
            ChartGeometry::segmentGap(depth, scale),
            ChartGeometry::segmentCorner(depth, scale)};
}

} // namespace

// Worked values: p = 0.25 gives 0.0625 and p = 0.75 gives 1 - 0.5³ / 2 = 0.9375. Both branches
// give 0.5 at p = 0.5, so the curve has no jump.
double easeInOutCubic(double p) {
    if (p < 0.5) return 4 * p * p * p;
    const double q = 2 - 2 * p;
    return 1 - q * q * q / 2;
}

SegmentGeometry nominalGeometry(const hv::SunburstSegment& segment, double scale) {
    // Negative angles are raised to 0. The end is not checked against the start.
    return ringGeometry(segment.depth, std::max(segment.start, 0.0), std::max(segment.end, 0.0), scale);
}

SegmentGeometry blossomGeometry(const hv::SunburstSegment& segment, double scale, double p) {
    SegmentGeometry g = nominalGeometry(segment, scale);
    // Ring delay and growth: depth 1 grows over p 0 ... 0.55, and depth 3 waits until p = 0.12 and
    // is full at p = 0.67. Depth 0 would give a negative delay.
    const double t = std::clamp((p - (segment.depth - 1) * 0.06) / 0.55, 0.0, 1.0);
    // Ease-out cubic: t = 0.5 already gives 0.875 of the ring's width.
    const double grow = 1 - (1 - t) * (1 - t) * (1 - t);
    const double e = easeInOutCubic(p);
    // Scaling both angles by the eased progress makes every segment open out from angle 0. At p =
    // 0.25 (e = 0.0625), a segment spanning 90 ... 180 is drawn over 5.625 ... 11.25.
    g.start *= e;
    g.end *= e;
    g.outerRadius = g.innerRadius + (g.outerRadius - g.innerRadius) * grow;
    // Fully opaque once grow reaches 2/3. Before that, opacity rises 1.5 times as fast as the ring
    // widens.
    g.opacity = std::min(1.5 * grow, 1.0);
    return g;
}

SegmentGeometry zoomTarget(const hv::SunburstSegment& old, const ZoomMap& map, double newSweep,
                           double scale) {
    // A negative sweep is treated as 0, so std::clamp always gets lo ≤ hi. Mapped angles outside
    // the new chart are pinned to its ends.
    const auto clampAngle = [newSweep](double a) { return std::clamp(a, 0.0, std::max(newSweep, 0.0)); };
    return ringGeometry(old.depth + map.depthShift, clampAngle(old.start * map.scale + map.offset),
                        clampAngle(old.end * map.scale + map.offset), scale);
}

SegmentGeometry zoomSource(const hv::SunburstSegment& added, const ZoomMap& map, double oldSweep,
                           double scale) {
    const auto clampAngle = [oldSweep](double a) { return std::clamp(a, 0.0, std::max(oldSweep, 0.0)); };
    // The inverse of zoomTarget's mapping: the angle becomes (a - offset) / scale and the depth is
    // shifted back, placing the new segment where it would have been in the old picture.
    SegmentGeometry g =
        ringGeometry(added.depth - map.depthShift, clampAngle((added.start - map.offset) / map.scale),
                     clampAngle((added.end - map.offset) / map.scale), scale);
    g.opacity = 0;
    return g;
}

SegmentColor::Rgb drawColor(const hv::SunburstSegment& segment, bool dark) {
    // ChartGeometry receives the opposite of `dark` as its last argument.
    return ChartGeometry::segmentDrawRGB(segment.kind, segment.depth, segment.hue, !dark);
}

QColor p3Color(const SegmentColor::Rgb& rgb) {
    return SegmentColor::srgb(rgb).toQColor();
}

void drawSegment(QPainter& painter, const SegmentGeometry& g, bool highlighted, const SegmentColor::Rgb& rgb,
                 const Frame& frame) {
    const auto core = SegmentOutline::core(g);
    // No core shape means nothing is painted; segmentBounds returns an empty rectangle in the same
    // case.
    if (!core) return;
    // The culling bounds grow by the highlight width plus one when highlighted, else by one, so an
    // antialiased fringe inside a band is never skipped.
    if (!frame.visible.isNull() && !frame.visible.intersects(SegmentOutline::bounds(
                                       *core, frame.center, highlighted ? highlightWidth + 1 : 1)))
        return;
    // The segment's opacity applies to highlight, fill and shade alike, and is reset to 1 at the
    // end so later painting is unaffected.
    painter.setOpacity(g.opacity);
    painter.setPen(Qt::NoPen);
    if (highlighted) {
        painter.setBrush(Theme::chartHighlight.color(frame.dark));
        // The highlight is painted as a larger copy of the shape. The fill that follows covers its
        // inside, leaving a rim of highlightWidth.
        painter.drawPath(SegmentOutline::path(*core, frame.center, highlightWidth));
    }
    const QPainterPath shape = SegmentOutline::path(*core, frame.center);
    painter.setBrush(p3Color(rgb));
    painter.drawPath(shape);
    // The radial shade from 0.9 of the colour at the inner radius to the colour at the outer one, laid over
    // the plain fill as black fading from 10 % to nothing. Its stops depend only on the ring's radii, so the
    // painter's gradient cache serves every segment of a ring (a gradient in the segment's own colours would
    // build a fresh colour table per segment and cost several times the fill).
    QRadialGradient shade(frame.center, g.outerRadius);
    // The stop sits at inner / outer radius: inner 60 and outer 100 put the 26 / 255 (about 10 %)
    // black at 0.6, fading to clear at the outer edge.
    shade.setColorAt(std::clamp(g.innerRadius / g.outerRadius, 0.0, 1.0), QColor(0, 0, 0, 26));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    painter.setBrush(shade);
    painter.drawPath(shape);
    painter.setOpacity(1);
}

void drawCenterDisc(QPainter& painter, const Frame& frame) {
    // The disc's radius follows the frame's scale, like the rings around it.
    const double radius = ChartGeometry::centerRadius * frame.scale;
    painter.setBrush(Theme::chartCenter.color(frame.dark));
    painter.setPen(QPen(Theme::hairline.color(frame.dark), 1));
    painter.drawEllipse(frame.center, radius, radius);
}

void drawBlossom(QPainter& painter, const hv::SunburstLayout& layout, const Frame& frame, double p) {
    // Draws every segment ring by ring, with no highlight.
    for (const auto& ring : layout.rings())
        for (const hv::SunburstSegment& s : ring)
            drawSegment(painter, blossomGeometry(s, frame.scale, p), false, drawColor(s, frame.dark), frame);
}

void drawZoom(QPainter& painter, const hv::SunburstLayout& from, const hv::SunburstLayout& to,
              const ZoomMap& map, const Frame& frame, double p) {
    // One eased value drives both passes, so departing and arriving segments move in step.
    const double e = easeInOutCubic(p);
    // At p = 1 departing segments would have opacity 1 - e = 0, so that pass is skipped.
    if (p < 1) {
        for (const auto& ring : from.rings())
            for (const hv::SunburstSegment& s : ring) {
                // Segments whose key the new layout still has are drawn in the second pass, from
                // their old place.
                if (to.segment(s.key)) continue;
                SegmentGeometry target = zoomTarget(s, map, to.sweep(), frame.scale);
                SegmentGeometry g = nominalGeometry(s, frame.scale).interpolated(target, e);
                g.opacity = 1 - e;
                drawSegment(painter, g, false, drawColor(s, frame.dark), frame);
            }
    }
    for (const auto& ring : to.rings())
        for (const hv::SunburstSegment& s : ring) {
            const SegmentGeometry target = nominalGeometry(s, frame.scale);
            const SegmentColor::Rgb color = drawColor(s, frame.dark);
            // A kept key glides from its old geometry and blends its old drawing colour into the
            // new one by the same eased progress.
            if (const auto old = from.segment(s.key)) {
                const SegmentGeometry source = nominalGeometry(*old, frame.scale);
                drawSegment(painter, source.interpolated(target, e), false,
                            mixed(drawColor(*old, frame.dark), color, e), frame);
            } else {
                const SegmentGeometry source = zoomSource(s, map, from.sweep(), frame.scale);
                drawSegment(painter, source.interpolated(target, e), false, color, frame);
            }
        }
}

void drawStaticSegment(QPainter& painter, const hv::SunburstSegment& segment, double level, bool highlighted,
                       const Frame& frame) {
    SegmentColor::Rgb color = drawColor(segment, frame.dark);
    // The level is not clamped here: 0.5 gives a factor of 0.835, and levels at or below 0 leave
    // the colour alone.
    if (level > 0) color = scaled(color, 1 - 0.33 * level);
    drawSegment(painter, nominalGeometry(segment, frame.scale), highlighted, color, frame);
}

void drawStatic(QPainter& painter, const hv::SunburstLayout& layout, const Frame& frame,
                const std::function<double(hv::SegmentKey)>& level,
                std::optional<hv::SegmentKey> highlighted) {
    for (const auto& ring : layout.rings())
        for (const hv::SunburstSegment& s : ring)
            drawStaticSegment(painter, s, level ? level(s.key) : 0, highlighted == s.key, frame);
}

QRectF segmentBounds(const hv::SunburstSegment& segment, const Frame& frame) {
    // The highlight width is always included, so the bounds are the same whether or not the
    // segment is highlighted.
    const auto core = SegmentOutline::core(nominalGeometry(segment, frame.scale));
    if (!core) return {};
    // Antialiasing reaches one device pixel beyond the path.
    return SegmentOutline::path(*core, frame.center, highlightWidth).boundingRect().adjusted(-2, -2, 2, 2);
}

} // namespace SunburstPainter
