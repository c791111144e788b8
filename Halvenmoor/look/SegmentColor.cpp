/*
 * Turns a folder's ring depth and hue fraction into Display P3 components for each appearance,
 * then into sRGB colours. segmentRGB wraps and warps the hue, takes its saturation and lightness
 * from the stop table through hueTone, shifts lightness by depth, and converts with hslToRGB;
 * segmentColor pairs the dark and the light result.
 */
#include "look/SegmentColor.h"

#include "look/DisplayP3.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace SegmentColor {

namespace {

struct Stop {
    double hue;
    double saturation;
    double lightness;
};

// The last stop repeats the first a full turn later, so hues up to 375 blend back into it.
constexpr std::array<Stop, 13> hueStops{{
    {15, 0.79, 0.72},
    {45, 0.87, 0.74},
    {75, 0.98, 0.77},
    {105, 0.95, 0.75},
    {135, 0.95, 0.77},
    {165, 0.94, 0.80},
    {195, 0.94, 0.79},
    {225, 0.90, 0.73},
    {255, 0.89, 0.73},
    {285, 0.90, 0.69},
    {315, 0.79, 0.62},
    {345, 0.78, 0.62},
    {375, 0.79, 0.72},
}};

} // namespace

Tone hueTone(double degrees) {
    double h = degrees;
    // Hues below the first stop move a full turn on, so 5° reads as 365° and blends between the
    // 345 and 375 stops.
    if (h < 15) h += 360;
    for (size_t i = 0; i + 1 < hueStops.size(); ++i) {
        const Stop& a = hueStops[i];
        const Stop& b = hueStops[i + 1];
        if (a.hue <= h && h <= b.hue) {
            // Example: 30° lies between the 15 and 45 stops, t = 0.5, giving saturation 0.83 and
            // lightness 0.73.
            const double t = (h - a.hue) / (b.hue - a.hue);
            return {a.saturation + (b.saturation - a.saturation) * t,
                    a.lightness + (b.lightness - a.lightness) * t};
        }
    }
    // Reached when no stop pair holds h: above 375, or NaN, since every comparison with NaN fails.
    return {0.79, 0.72};
}

Rgb hslToRGB(double degrees, double saturation, double lightness) {
    const double c = (1 - std::abs(2 * lightness - 1)) * saturation;
    const double hp = degrees / 60;
    const double x = c * (1 - std::abs(std::fmod(hp, 2.0) - 1));
    Rgb rgb;
    if (hp < 1)
        rgb = {c, x, 0};
    else if (hp < 2)
        rgb = {x, c, 0};
    else if (hp < 3)
        rgb = {0, c, x};
    else if (hp < 4)
        rgb = {0, x, c};
    else if (hp < 5)
        rgb = {x, 0, c};
    else
        rgb = {c, 0, x};
    // Adding m to every component moves the lightest and darkest so that their average equals the
    // requested lightness.
    const double m = lightness - c / 2;
    return {rgb.red + m, rgb.green + m, rgb.blue + m};
}

Rgb segmentRGB(int depth, bool light, double hue) {
    double f = std::fmod(hue, 1.0);
    // The second fmod moves a negative remainder into 0..1: -0.25 becomes 0.75, and 1.0 becomes 0.
    f = std::fmod(f + 1, 1.0);
    if (!std::isfinite(f)) f = 0; // NaN and infinities
    f = std::clamp(f, 0.0, 1.0);
    // The power bends hue spacing: a hue of 0.5 becomes 0.5^1.12 ≈ 0.460, or about 165.6°.
    const double h = std::pow(f, 1.12) * 360;
    const Tone tone = hueTone(h);
    // Depth 2 is the base; each ring adds 0.018 up to depth 6 (+0.072), while depths below 2 go
    // darker without a limit.
    const double step = (std::min(depth, 6) - 2) * 0.018;
    if (!light) return hslToRGB(h, tone.saturation, std::clamp(tone.lightness + step, 0.58, 0.86));
    // The light appearance takes 72 % of the saturation; at depth 2 with a tone lightness of 0.72
    // this gives 0.504 - 0.08 = 0.424.
    return hslToRGB(h, 0.72 * tone.saturation,
                    std::clamp(2.2 * step + 0.7 * tone.lightness - 0.08, 0.38, 0.62));
}

SrgbColor srgb(const Rgb& p3) {
    return displayP3(p3.red, p3.green, p3.blue);
}

DynamicColor segmentColor(int depth, double hue) {
    return dynamicColor(srgb(segmentRGB(depth, false, hue)), srgb(segmentRGB(depth, true, hue)));
}

} // namespace SegmentColor
