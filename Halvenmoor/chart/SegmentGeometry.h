#pragma once

// One segment as drawn in one frame: layout angles (radians), radii already scaled, opacity 0 ... 1, the
// total gap around it and its corner radius (logical pixels).
struct SegmentGeometry {
    double start = 0;
    double end = 0;
    double innerRadius = 0;
    double outerRadius = 0;
    double opacity = 1;
    double gap = 0;
    double cornerRadius = 0;

    // Every field moved from this towards `to` by t (0 gives this, 1 gives `to`).
    [[nodiscard]] SegmentGeometry interpolated(const SegmentGeometry& to, double t) const {
        const auto mix = [t](double a, double b) { return a + (b - a) * t; };
        return {mix(start, to.start),
                mix(end, to.end),
                mix(innerRadius, to.innerRadius),
                mix(outerRadius, to.outerRadius),
                mix(opacity, to.opacity),
                mix(gap, to.gap),
                mix(cornerRadius, to.cornerRadius)};
    }
};
