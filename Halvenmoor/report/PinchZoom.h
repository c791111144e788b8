#pragma once

#include "look/Spring.h"

namespace hv {

/// The page's pinch: the chart follows the pinch a little (scale 0.92 ... 1.08) and one pinch zooms at most
/// once: closing below 0.8 zooms out, opening beyond 1.25 opens the hovered folder (a hovered file only
/// holds the chart at its largest, so a later change of the same pinch over a folder still opens it).
/// Touchpad gestures and Ctrl+wheel both feed relative magnification steps. Pure state; the page runs the
/// commands and animates the scale back to 1 with `spring`.
class PinchZoom {
public:
    enum class Command { none, zoomOut, openHovered };
    struct Outcome {
        double scale = 1;        ///< the chart's scale now (the spring's start when springBack)
        bool springBack = false; ///< animate the scale back to 1
        Command command = Command::none;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };
    static constexpr Spring spring{0.3, 0.75};

    /// The chart's scale for a magnification `m` (1: none).
    [[nodiscard]] static double scaleFor(double m);

    /// A new pinch: magnification 1, not handled.
    void begin();
    /// A step of `delta` (0.1 = 10 % larger); `hoverIsDirectory` says whether the hover is a folder or the
    /// small-items group. Starts a pinch when none runs. A handled pinch ignores its further steps.
    [[nodiscard]] Outcome step(double delta, bool hoverIsDirectory);
    /// The pinch ended: springs back to 1 and lets the next pinch zoom again.
    [[nodiscard]] Outcome end();

    [[nodiscard]] bool active() const { return m_active; }
    [[nodiscard]] bool handled() const { return m_handled; }
    [[nodiscard]] double magnification() const { return m_magnification; }

private:
    bool m_active = false;
    bool m_handled = false;
    double m_magnification = 1;
    double m_scale = 1;
};

} // namespace hv
