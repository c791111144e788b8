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

/// The coarsest timestamp tick a Linux file system stamps with (FAT's two seconds).
inline constexpr std::chrono::seconds coarsestTimestampTick{2};

/// Whether a file-system timestamp (`seconds`, `nanoseconds`) proves a moment strictly before `reading`. A
/// stamp of whole seconds is read as one of a file system whose tick is that coarse (up to
/// coarsestTimestampTick): its whole tick counts as after, as the reading's own tick holds moments on both
/// sides of it. Nanoseconds of 0 on a fine file system are one in a billion, and only make a check stricter.
[[nodiscard]] inline bool stampedBefore(int64_t seconds, uint32_t nanoseconds,
                                        std::chrono::system_clock::time_point reading) {
    const std::chrono::system_clock::time_point at = wallTime(seconds, nanoseconds);
    return nanoseconds == 0 ? at + coarsestTimestampTick <= reading : at < reading;
}

} // namespace hv
