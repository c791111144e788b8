/*
 * Clamps components for painting, applies the sRGB transfer curve, computes WCAG contrast and
 * mixes colours linearly.
 */
#include "look/SrgbColor.h"

#include <algorithm>
#include <cmath>

namespace {
double unit(double v) {
    // NaN has to be caught here, because std::clamp returns a NaN unchanged.
    if (std::isnan(v)) return 0;
    return std::clamp(v, 0.0, 1.0);
}
} // namespace

QColor SrgbColor::toQColor() const {
    return QColor::fromRgbF(float(unit(red)), float(unit(green)), float(unit(blue)), float(unit(alpha)));
}

double srgbToLinear(double v) {
    const double a = std::abs(v);
    const double lin = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
    // copysign mirrors the curve for negative input.
    return std::copysign(lin, v);
}

double contrastRatio(const SrgbColor& a, const SrgbColor& b) {
    const auto luminance = [](const SrgbColor& c) {
        return 0.2126 * srgbToLinear(unit(c.red)) + 0.7152 * srgbToLinear(unit(c.green)) +
               0.0722 * srgbToLinear(unit(c.blue));
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Example: white against black gives (1 + 0.05) / (0 + 0.05) = 21, the top of the range.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

SrgbColor SrgbColor::mixed(const SrgbColor& other, double t) const {
    // Not clamped: a t outside 0..1 extrapolates past either colour.
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return {mix(red, other.red), mix(green, other.green), mix(blue, other.blue), mix(alpha, other.alpha)};
}
