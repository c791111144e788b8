#pragma once

#include "platform/BootClock.h"

#include <chrono>

namespace hv {

/// The time as the model sees it; tests inject a clock they move by hand. Any thread.
class Clock {
public:
    virtual ~Clock() = default;
    /// Wall-clock time (scan dates, saved-scan pruning, "recoveredSince").
    [[nodiscard]] virtual std::chrono::system_clock::time_point wallNow() const = 0;
    /// Monotonic time, sleep included.
    [[nodiscard]] virtual BootClock::time_point monotonicNow() const = 0;
};

} // namespace hv
