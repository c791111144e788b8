/*
 * Tracks one pinch gesture. step accumulates the magnification, maps it to a bounded chart scale
 * and fires at most one zoom command per pinch. end resets everything and asks for a spring back.
 */
#include "report/PinchZoom.h"

#include <algorithm>
#include <cmath>

namespace hv {

double PinchZoom::scaleFor(double m) {
    if (!std::isfinite(m)) return 1;
    // Follows the pinch gently: m = 1.2 gives 1.07, while m = 1.5 would give 1.175 and clamps to
    // 1.08. A non-finite m means no scaling.
    return std::clamp((m - 1) * 0.35 + 1, 0.92, 1.08);
}

void PinchZoom::begin() {
    m_active = true;
    m_handled = false;
    m_magnification = 1;
}

PinchZoom::Outcome PinchZoom::step(double delta, bool hoverIsDirectory) {
    if (!m_active) begin();
    if (std::isfinite(delta)) m_magnification += delta;
    if (m_handled) return {m_scale, false, Command::none};
    m_scale = scaleFor(m_magnification);
    if (m_magnification < 0.8) {
        m_handled = true;
        const Outcome out{m_scale, true, Command::zoomOut};
        // The outcome keeps the current scale and the stored scale drops to 1, so the ignored
        // steps that follow report 1, the spring's target.
        m_scale = 1;
        return out;
    }
    if (m_magnification > 1.25 && hoverIsDirectory) {
        m_handled = true;
        const Outcome out{m_scale, true, Command::openHovered};
        m_scale = 1;
        return out;
    }
    return {m_scale, false, Command::none};
}

PinchZoom::Outcome PinchZoom::end() {
    const Outcome out{m_scale, true, Command::none};
    m_active = false;
    m_handled = false;
    m_magnification = 1;
    m_scale = 1;
    return out;
}

} // namespace hv
