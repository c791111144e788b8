#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <cmath>

// The chart's dates: seconds on the injected monotonic clock, so that transitions, pulses and frames agree
// and tests move time by hand.
[[nodiscard]] inline double chartSeconds(const hv::Clock& clock) {
    return std::chrono::duration<double>(clock.monotonicNow().time_since_epoch()).count();
}

// A delay in seconds for a Scheduler, rounded up to whole milliseconds (a task never ends early).
[[nodiscard]] inline std::chrono::milliseconds chartDelay(double seconds) {
    return std::chrono::milliseconds(seconds > 0 ? int64_t(std::ceil(seconds * 1000 - 1e-6)) : 0);
}
