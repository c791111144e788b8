#pragma once

#include <chrono>

namespace hv {

/// Instants of a monotonic clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME): for
/// delays, throttles and periods that must not follow wall-clock changes.
struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;
    [[nodiscard]] static time_point now() noexcept;
};

} // namespace hv
