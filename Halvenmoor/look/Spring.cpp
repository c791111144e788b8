#include "look/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

double Spring::value(double t) const {
    if (!(t > 0)) return 0;
    const double response_ = std::max(response, 1e-3);
    const double omega = 2 * std::numbers::pi / response_;
    const double zeta = std::max(dampingFraction, 0.0);
    double offset; // displacement from the end, starting at 1 with no velocity
    if (zeta < 1) {
        const double wd = omega * std::sqrt(1 - zeta * zeta);
        offset = std::exp(-zeta * omega * t) * (std::cos(wd * t) + zeta * omega / wd * std::sin(wd * t));
    } else if (zeta == 1) {
        offset = std::exp(-omega * t) * (1 + omega * t);
    } else {
        const double s = omega * std::sqrt(zeta * zeta - 1);
        const double r1 = -zeta * omega + s;
        const double r2 = -zeta * omega - s;
        offset = (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
    }
    return 1 - offset;
}

double Spring::settleTime() const {
    // Scan forward until the envelope stays small; springs of the app settle within a few seconds.
    const double step = std::max(response, 1e-3) / 60;
    double lastOutside = 0;
    for (double t = 0; t < 20; t += step)
        if (std::abs(1 - value(t)) > 1e-3) lastOutside = t;
    return lastOutside + step;
}

double Spring::peak() const {
    // An underdamped spring is farthest past its end at its first turn, half a damped period in.
    const double zeta = std::max(dampingFraction, 0.0);
    if (zeta >= 1) return 1;
    return 1 + std::exp(-zeta * std::numbers::pi / std::sqrt(1 - zeta * zeta));
}
