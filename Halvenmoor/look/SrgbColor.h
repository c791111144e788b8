#pragma once

#include <QColor>

// An sRGB colour with unclamped floating components. Palette arithmetic (adjusted colours) may leave the
// 0..1 range; only the conversion for painting clamps, so that arithmetic stays exact and painting never
// sees an invalid colour.
struct SrgbColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // Whole components 0..255 as the palette writes them, with an opacity 0..1.
    [[nodiscard]] static constexpr SrgbColor rgb(int r, int g, int b, double opacity = 1) {
        return {r / 255.0, g / 255.0, b / 255.0, opacity};
    }
    [[nodiscard]] static constexpr SrgbColor white(double opacity) { return {1, 1, 1, opacity}; }
    [[nodiscard]] static constexpr SrgbColor black(double opacity) { return {0, 0, 0, opacity}; }

    // The same colour with its opacity multiplied by `factor`.
    [[nodiscard]] constexpr SrgbColor withOpacityScaled(double factor) const {
        return {red, green, blue, alpha * factor};
    }

    // The colour for QPainter: every component clamped to 0..1, a NaN component counted as 0.
    [[nodiscard]] QColor toQColor() const;

    // Linear mix towards `other` (t = 0 gives this colour, 1 gives `other`); used by hover fades.
    [[nodiscard]] SrgbColor mixed(const SrgbColor& other, double t) const;

    friend constexpr bool operator==(const SrgbColor&, const SrgbColor&) = default;
};

// The sRGB transfer curve: an encoded component (0..1) as linear light; extended to values outside 0..1 by
// symmetry.
[[nodiscard]] double srgbToLinear(double v);

// The contrast ratio of two opaque colours as WCAG 2 defines it, 1 to 21, from their relative luminance (the
// components clamped as painting clamps them; opacity ignored). Small text needs 4.5.
[[nodiscard]] double contrastRatio(const SrgbColor& a, const SrgbColor& b);
