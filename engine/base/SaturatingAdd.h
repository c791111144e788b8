#pragma once

#include <cstdint>

namespace hv {

/// a + b, or UINT64_MAX where the sum would not fit: byte totals stop at the largest figure instead of
/// wrapping.
[[nodiscard]] constexpr uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

} // namespace hv
