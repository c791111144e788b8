/*
 * Clock backed by the system wall clock and BootClock.
 */
#pragma once

#include "platform/Clock.h"

namespace hv {

/// The system's clocks.
class SystemClock final : public Clock {
public:
    [[nodiscard]] std::chrono::system_clock::time_point wallNow() const override {
        return std::chrono::system_clock::now();
    }
    [[nodiscard]] BootClock::time_point monotonicNow() const override { return BootClock::now(); }
};

} // namespace hv
