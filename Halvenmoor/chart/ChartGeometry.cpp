/*
 * Builds the chart's fixed geometry. A lazily built table of ring boundaries feeds ringRadii and
 * ringIndex, angle helpers convert between layout angles and screen points through screenAngle,
 * and segmentDrawRGB picks a colour for each segment kind.
 */
#include "chart/ChartGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ChartGeometry {

const std::array<double, 10>& ringBoundaries() {
    // Built once on first call from the cumulative ring widths: 64, 122, 166, 202, 232, 257, 277,
    // 293, 306, 316, so the last entry equals outerRadius.
    static const std::array<double, 10> table = [] {
        std::array<double, 10> t{};
        t[0] = centerRadius;
        for (size_t i = 0; i < ringWidths.size(); ++i)
            t[i + 1] = t[i] + ringWidths[i];
        return t;
    }();
    return table;
}

double chartScale(QSizeF size) {
    // For an 800 x 600 view this gives (300 - 16) / 316 ≈ 0.90. A view whose smaller side is under
    // 2 * (0.5 * 316 + 16) = 348 px gets the floor of 0.5.
    const double raw = (std::min(size.width(), size.height()) / 2 - 16) / outerRadius;
    if (!std::isfinite(raw)) return 0.5;
    return std::clamp(raw, 0.5, 1.6);
}

QPointF chartCenter(QSizeF size) {
    return {size.width() / 2, size.height() / 2};
}

Radii ringRadii(int depth, double scale) {
    const auto& b = ringBoundaries();
    if (depth <= 0) return {b.front() * scale, b.front() * scale};
    if (depth >= 10) return {b.back() * scale, b.back() * scale};
    // Depth d spans boundaries d - 1 and d, so depth 2 at scale 1 runs from 122 to 166.
    return {b[size_t(depth - 1)] * scale, b[size_t(depth)] * scale};
}

std::optional<int> ringIndex(double distance, double scale) {
    if (std::isnan(distance) || std::isnan(scale)) return std::nullopt;
    const auto& b = ringBoundaries();
    if (distance < b[0] * scale) return 0;
    // The comparisons are strict, which puts a point on a boundary in the outer ring: distance 122
    // at scale 1 gives ring 2.
    for (int k = 1; k <= 9; ++k)
        if (distance < b[size_t(k)] * scale) return k;
    return std::nullopt;
}

double ringWidth(int depth) {
    if (depth <= 0) return ringWidths.front();
    if (depth >= 10) return ringWidths.back();
    return ringWidths[size_t(depth - 1)];
}

double segmentGap(int depth, double scale) {
    // At scale 0.5 a shallow ring still gets a gap of 3 * 0.75 = 2.25.
    return (depth < 7 ? 3.0 : 2.5) * std::max(scale, 0.75);
}

double segmentCorner(int depth, double scale) {
    return std::min(ringWidth(depth) * scale / 5, 4.0);
}

double qtDegrees(double layoutAngle) {
    return -screenAngle(layoutAngle) * 180 / std::numbers::pi;
}

QPointF pointAt(QPointF center, double layoutAngle, double radius) {
    const double s = screenAngle(layoutAngle);
    return {center.x() + std::cos(s) * radius, center.y() + std::sin(s) * radius};
}

Polar polarOf(QPointF point, QPointF center) {
    const double dx = point.x() - center.x();
    const double dy = point.y() - center.y();
    double a = std::atan2(dy, dx) - angleOffset;
    while (a < 0)
        a += 2 * std::numbers::pi;
    return {a, std::hypot(dx, dy)};
}

SegmentColor::Rgb segmentDrawRGB(hv::SunburstSegment::Kind kind, int depth, double hue, bool light) {
    using Kind = hv::SunburstSegment::Kind;
    switch (kind) {
    case Kind::file:
        return light ? fileLight : fileDark;
    case Kind::smallerObjects:
        return light ? smallerLight : smallerDark;
    case Kind::hiddenSpace:
        return hiddenSpace;
    case Kind::directory:
        break;
    }
    return SegmentColor::segmentRGB(depth, light, hue);
}

} // namespace ChartGeometry
