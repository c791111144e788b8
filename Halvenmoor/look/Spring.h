#pragma once

// A damped spring from 0 to 1, given as the response (the period of the undamped oscillation, in seconds) and
// the damping fraction (1 = critically damped, no overshoot; below 1 overshoots). A pure function of time,
// so a spring animation is tested without a clock.
struct Spring {
    double response = 0.5;
    double dampingFraction = 0.825;

    // Progress at `t` seconds after the start: 0 at t <= 0, tending to 1.
    [[nodiscard]] double value(double t) const;
    // The time after which the spring stays within 0.001 of its end (the animation may stop there).
    [[nodiscard]] double settleTime() const;
    // The largest progress it reaches: 1 when it never passes its end, more when it overshoots.
    [[nodiscard]] double peak() const;
};
