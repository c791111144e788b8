#pragma once

#include "look/DynamicColor.h"

// The colour of a folder's chart segment for its ring depth and hue. The chart, the legend's swatches and the
// Waste bin's item colours all take it from here, so one folder has one colour everywhere. Pure arithmetic:
// no state, no allocation.
namespace SegmentColor {

struct Rgb {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

struct Tone {
    double saturation = 0;
    double lightness = 0;
};

// Saturation and lightness of a hue in degrees, interpolated between the palette's hue stops; hues the
// stops do not cover (above 375, NaN) give the first stop's tone.
[[nodiscard]] Tone hueTone(double degrees);

// The standard HSL to RGB conversion (hue in degrees, saturation and lightness 0..1).
[[nodiscard]] Rgb hslToRGB(double degrees, double saturation, double lightness);

// A file's fixed components in the dark and the light appearance: the chart's file segments and the Waste
// bin's file items share them. A grey that stands 3:1 from the page and the cards, as graphics must.
inline constexpr Rgb fileDark{110 / 255.0, 119 / 255.0, 116 / 255.0};
inline constexpr Rgb fileLight{128 / 255.0, 137 / 255.0, 133 / 255.0};

// Display P3 components as the painter's sRGB colour (opacity 1).
[[nodiscard]] SrgbColor srgb(const Rgb& p3);

// A folder segment's components for one appearance. Any hue is accepted: it is wrapped into 0..1 (1.0 reads
// as 0, -0.25 as 0.75) and a hue that is not a finite number reads as 0, so the result is never NaN.
[[nodiscard]] Rgb segmentRGB(int depth, bool light, double hue);

// Both appearances' colours of a folder segment (components read as Display P3, opacity 1).
[[nodiscard]] DynamicColor segmentColor(int depth, double hue);

} // namespace SegmentColor
