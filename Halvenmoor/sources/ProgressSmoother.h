#pragma once

#include <optional>

namespace hv {

/// Eases the shown scan progress towards the reported one, frame by frame: an exponential approach with a
/// time constant of 80 ms that moves at most as far as a 0.1-s step would (71.35 % of the distance), lands
/// exactly on the target once within 0.0005, and works the same downwards. One smoother serves one scan.
class ProgressSmoother {
public:
    static constexpr double timeConstant = 0.08;
    static constexpr double stepCap = 0.1;
    static constexpr double snapDistance = 0.0005;

    /// Advances to `now` (seconds on any monotonic scale) and returns the value to draw. The first call
    /// returns the target. A time before the previous one holds the value and takes the new time. A target
    /// that is not a finite number leaves the smoother untouched and returns the shown value (1 before the
    /// first frame).
    double smoothedProgress(double now, double target);

    [[nodiscard]] std::optional<double> current() const { return m_current; }
    [[nodiscard]] std::optional<double> last() const { return m_last; }

private:
    std::optional<double> m_current;
    std::optional<double> m_last;
};

} // namespace hv
