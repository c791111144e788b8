/*
 * Computes bar sizes and stripe positions from plain numbers. A NaN or negative input falls back
 * to 0 or to a floor instead of reaching the painter.
 */
#include "look/BarGeometry.h"

#include <algorithm>
#include <cmath>

namespace BarGeometry {

double usageFillWidth(double width, double fraction) {
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    const double w = std::isnan(width) ? 0.0 : std::max(width, 0.0);
    // A width of 200 at fraction 0.5 gives 100; at fraction 0.01 it gives 2, which is raised to 6.
    return std::max(kHeight, w * f);
}

double scanningBandWidth(double width, std::optional<double> progress) {
    const double w = std::isnan(width) ? 0.0 : std::max(width, 0.0);
    if (!progress) return w;
    // A width of 300 at progress 0 gives 9 px, so a scan with a progress figure always shows a
    // sliver.
    const double p = std::isnan(*progress) ? 0.03 : std::clamp(*progress, 0.03, 1.0);
    return w * p;
}

double stripePhase(double seconds) {
    // fmod keeps the sign of its first argument, so t = -0.5 gives -8, which is shifted to 2. NaN
    // or infinite seconds give NaN here, and the result is 0.
    const double phase = std::fmod(seconds * kStripeSpeed, kStripePitch);
    if (std::isnan(phase)) return 0;
    return phase < 0 ? phase + kStripePitch : phase;
}

std::vector<QPolygonF> stripes(double w, double h, double phase) {
    std::vector<QPolygonF> out;
    // Written as negations so that NaN sizes also give no stripes.
    if (!(w > 0) || !(h > 0)) return out;
    out.reserve(size_t(w / kStripePitch) + 3);
    // Starting one pitch plus h to the left means a stripe already covers the left edge at every
    // phase. For w = 20, h = 6 and phase 0, x takes the values -16, -6, 4 and 14: four stripes.
    for (double x = -kStripePitch - h + phase; x < w; x += kStripePitch) {
        QPolygonF quad;
        quad << QPointF(x, h) << QPointF(x + h, 0) << QPointF(x + h + kStripeWidth, 0)
             << QPointF(x + kStripeWidth, h);
        out.push_back(std::move(quad));
    }
    return out;
}

} // namespace BarGeometry
