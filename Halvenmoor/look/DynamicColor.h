#pragma once

#include "look/SrgbColor.h"

#include <QColor>

// A colour with a value for the dark and one for the light appearance, picked each time it is painted. The
// object itself never changes when the appearance does; views resolve it with the current Appearance.
struct DynamicColor {
    SrgbColor dark;
    SrgbColor light;

    // The value drawn in the given appearance (unclamped).
    [[nodiscard]] constexpr SrgbColor resolved(bool isDark) const { return isDark ? dark : light; }
    // The value for QPainter in the given appearance (clamped to sRGB).
    [[nodiscard]] QColor color(bool isDark) const { return resolved(isDark).toQColor(); }

    friend constexpr bool operator==(const DynamicColor&, const DynamicColor&) = default;
};

// The pair (dark, light) as one dynamic colour.
[[nodiscard]] constexpr DynamicColor dynamicColor(SrgbColor dark, SrgbColor light) {
    return {dark, light};
}

// `color` with `delta` added to red, green and blue in the dark appearance and subtracted in the light one;
// alpha unchanged. Not clamped: the painting conversion clamps.
[[nodiscard]] constexpr SrgbColor adjustedForAppearance(bool isDark, SrgbColor color, double delta) {
    const double d = isDark ? delta : -delta;
    return {color.red + d, color.green + d, color.blue + d, color.alpha};
}

// `base` resolved in each appearance, then shifted by `delta`: a positive delta lightens in dark and darkens
// in light.
[[nodiscard]] constexpr DynamicColor adjustedColor(const DynamicColor& base, double delta) {
    return {adjustedForAppearance(true, base.dark, delta), adjustedForAppearance(false, base.light, delta)};
}
