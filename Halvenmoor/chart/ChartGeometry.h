#pragma once

#include "layout/SunburstSegment.h"
#include "look/SegmentColor.h"

#include <QPointF>
#include <QSizeF>
#include <array>
#include <optional>

// The sunburst's arithmetic: ring radii and how they scale with the view, the mapping between layout angles
// and screen directions, gaps, corners and the drawing colour of every kind of segment. No state and no
// allocation: the drawing calls these for every segment of every frame. Angles are radians, lengths logical
// pixels. Folder colours come from SegmentColor, so the legend and the Waste bin show the same colour.
namespace ChartGeometry {

// Ring widths at scale 1, innermost first.
inline constexpr std::array<double, 9> ringWidths{58, 44, 36, 30, 25, 20, 16, 13, 10};
// The radius of the centre disc at scale 1; ring 1 starts there.
inline constexpr double centerRadius = 64;
// The outer edge of the chart at scale 1.
inline constexpr double outerRadius = 316;
// Ring boundaries at scale 1: the centre disc's radius, then each ring's outer edge (10 values).
[[nodiscard]] const std::array<double, 10>& ringBoundaries();

// The chart's scale for a view of `size`: the smaller side less a 16-pixel margin, clamped to 0.5 ... 1.6.
// A size that is not a finite number gives 0.5.
[[nodiscard]] double chartScale(QSizeF size);
// The middle of the view.
[[nodiscard]] QPointF chartCenter(QSizeF size);

struct Radii {
    double inner = 0;
    double outer = 0;
};
// Inner and outer radius of ring `depth` at `scale`. Depths outside 1 ... 9 give zero-width rings on the
// edge of the centre disc (depth <= 0) or on the outer edge (depth >= 10), where transitions park segments
// whose mapped depth leaves the chart.
[[nodiscard]] Radii ringRadii(int depth, double scale);
// 0 inside the centre disc, else the ring (1 ... 9) holding `distance`; a point on a boundary belongs to the
// ring outside it. None at or beyond the outer edge, and for a distance that is not a number.
[[nodiscard]] std::optional<int> ringIndex(double distance, double scale);
// The ring width that sets corner radii (the first or last width outside 1 ... 9).
[[nodiscard]] double ringWidth(int depth);
// Empty space between neighbouring segments and rings; never below its size at scale 0.75.
[[nodiscard]] double segmentGap(int depth, double scale);
// Corner radius of a segment's outline, at most 4.
[[nodiscard]] double segmentCorner(int depth, double scale);

// Layout angle 0 is drawn pointing left, 4 degrees below the horizontal, and layout angles grow clockwise on
// the y-down screen. This offset is the only place that fixes the chart's orientation.
inline constexpr double angleOffset = 3.07177948351002;
// The screen angle (y down, growing clockwise) of a layout angle.
[[nodiscard]] constexpr double screenAngle(double layoutAngle) {
    return layoutAngle + angleOffset;
}
// The angle QPainterPath takes (degrees, counter-clockwise on screen) for a layout angle.
[[nodiscard]] double qtDegrees(double layoutAngle);
// The point at `radius` from `center` in the direction of a layout angle.
[[nodiscard]] QPointF pointAt(QPointF center, double layoutAngle, double radius);

struct Polar {
    double angle = 0;    // layout angle, 0 ... 2π
    double distance = 0; // from the centre
};
// The layout angle and distance of a point; the centre itself has angle 0 - offset + 2π.
[[nodiscard]] Polar polarOf(QPointF point, QPointF center);

// Fixed segment colours, Display P3 components (files' as the Waste bin shows them).
using SegmentColor::fileDark;
using SegmentColor::fileLight;
inline constexpr SegmentColor::Rgb smallerDark{41 / 255.0, 49 / 255.0, 47 / 255.0};
inline constexpr SegmentColor::Rgb smallerLight{220 / 255.0, 223 / 255.0, 221 / 255.0};
inline constexpr SegmentColor::Rgb hiddenSpace{122 / 255.0, 60 / 255.0, 137 / 255.0};

// A segment's drawing colour in one appearance (Display P3): fixed for files, small items and hidden space,
// segmentRGB of its depth and hue for folders.
[[nodiscard]] SegmentColor::Rgb segmentDrawRGB(hv::SunburstSegment::Kind kind, int depth, double hue,
                                               bool light);

} // namespace ChartGeometry
