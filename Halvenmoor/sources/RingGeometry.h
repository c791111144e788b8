#pragma once

#include "look/DynamicColor.h"

#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <optional>
#include <vector>

namespace hv {

struct VolumeInfo;

/// The geometry of the sources' rings and the favourite star, as pure functions. Angles on screen: y points
/// down, positions along a ring are arc lengths from 12 o'clock growing clockwise.
namespace RingGeometry {

constexpr double ringSize = 132;
constexpr double ringRadius = 66;
constexpr double lineWidth = 9;
constexpr double minimumArc = 0.005;
constexpr double progressFloor = 0.02;
constexpr double stripePeriod = 10;
constexpr double stripeWidth = 5;
constexpr double stripeSlant = 11;
constexpr double stripeInner = 60.5;
constexpr double stripeOuter = 71.5;
constexpr double stripeSpeed = 16;

/// A volume's usage arc: the used share u (0 without capacity), the drawn fraction (u within 0.005…1) and
/// its colour (accent without capacity; danger below 5 % free, warning below 15 %, else accent).
struct UsageArc {
    double used = 0;
    double drawn = minimumArc;
    DynamicColor color;
};
[[nodiscard]] UsageArc usageArc(const VolumeInfo& volume);

/// The band's target length: the whole ring without a progress; else the progress within 0.02…1. A
/// progress that is not a finite number counts as absent.
[[nodiscard]] double scanningTarget(std::optional<double> progress);

/// The stripes' offset along the band at time `seconds`: (16 t) mod 10, in 0…10.
[[nodiscard]] double stripePhase(double seconds);

/// The point at arc length `s` on radius `r` around `centre`.
[[nodiscard]] QPointF pointAlong(QPointF centre, double s, double r);

/// The band's outline for the shown progress p: the centre circle from 12 o'clock over 2π·p, stroked 9
/// wide, round caps below 1, butt caps at 1.
[[nodiscard]] QPainterPath bandOutline(QPointF centre, double p);

/// The slanted stripes (before clipping to the band) for progress p at stripe phase `phase`: one every 10
/// along the band, from one period and a line width before its start to past its end.
[[nodiscard]] std::vector<QPolygonF> stripes(QPointF centre, double p, double phase);

/// The five-pointed star in `rect`: outer radius 0.46 × the shorter side, inner 0.48 of that, centred
/// 0.04 × height below the middle, its first point at the top.
[[nodiscard]] QPainterPath starPath(const QRectF& rect);

} // namespace RingGeometry

} // namespace hv
