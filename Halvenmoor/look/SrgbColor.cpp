#include "look/SrgbColor.h"

#include <algorithm>
#include <cmath>

namespace {
double unit(double v) {
    if (std::isnan(v)) return 0;
    return std::clamp(v, 0.0, 1.0);
}
} // namespace

QColor SrgbColor::toQColor() const {
    return QColor::fromRgbF(float(unit(red)), float(unit(green)), float(unit(blue)), float(unit(alpha)));
}

SrgbColor SrgbColor::mixed(const SrgbColor& other, double t) const {
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return {mix(red, other.red), mix(green, other.green), mix(blue, other.blue), mix(alpha, other.alpha)};
}
