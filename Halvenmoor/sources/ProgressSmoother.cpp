/*
 * Eases a shown value towards a target with time-based exponential smoothing, keeping the last
 * value and time between calls.
 */
#include "sources/ProgressSmoother.h"

#include <cmath>

namespace hv {

double ProgressSmoother::smoothedProgress(double now, double target) {
    if (!std::isfinite(target) || !std::isfinite(now)) return m_current.value_or(1.0);
    if (!m_current || !m_last) {
        m_current = target;
        m_last = now;
        return target;
    }
    const double dt = now - *m_last;
    double a;
    // With dt = 0.04 s, a = 1 − e^−0.5 ≈ 0.39. Any dt ≥ 0.1 uses the capped factor 1 − e^−1.25 ≈
    // 0.7135.
    if (dt < stepCap)
        a = dt >= 0 ? 1 - std::exp(-dt / timeConstant) : 0;
    else
        a = 1 - std::exp(-stepCap / timeConstant);
    double next = *m_current + a * (target - *m_current);
    if (std::abs(target - next) < snapDistance) next = target;
    m_current = next;
    m_last = now;
    return next;
}

} // namespace hv
