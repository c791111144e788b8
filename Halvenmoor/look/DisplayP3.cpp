#include "look/DisplayP3.h"

#include <cmath>

namespace {

// The sRGB transfer curve's inverse (P3 uses the same curve), extended to negative values by symmetry.
double fromLinear(double v) {
    const double a = std::abs(v);
    const double enc = a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1 / 2.4) - 0.055;
    return std::copysign(enc, v);
}

} // namespace

SrgbColor displayP3(double red, double green, double blue, double alpha) {
    const double r = srgbToLinear(red), g = srgbToLinear(green), b = srgbToLinear(blue);
    // Linear P3 (D65) to linear sRGB (D65).
    const double sr = 1.2249401 * r - 0.2249404 * g + 0.0000001 * b;
    const double sg = -0.0420569 * r + 1.0420571 * g - 0.0000001 * b;
    const double sb = -0.0196376 * r - 0.0786361 * g + 1.0982735 * b;
    return {fromLinear(sr), fromLinear(sg), fromLinear(sb), alpha};
}
