#pragma once

#include <chrono>
#include <cstdint>

namespace hv {

/// The wall-clock time `seconds` and `nanoseconds` after the Unix epoch, as the file system and
/// clock_gettime give it (timespec fields), in the system clock's own unit.
[[nodiscard]] inline std::chrono::system_clock::time_point wallTime(int64_t seconds, int64_t nanoseconds) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

} // namespace hv
