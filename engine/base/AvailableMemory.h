#pragma once

#include <cstdint>
#include <optional>

namespace hv {

/// Bytes of memory this process can still take: the least of the system's available memory (MemAvailable),
/// the room left under its address-space and data limits, and the room left in its control group and the
/// groups above it (memory.max less memory.current). Nothing when none of them is known. A snapshot: other
/// processes may take some of it the next moment.
[[nodiscard]] std::optional<uint64_t> availableMemory();

} // namespace hv
