/*
 * Finds where the keyboard focus lands after a source list is rebuilt. It looks up ids from the
 * old list in the new one, with one linear search per candidate.
 */
#include "sources/KeptFocus.h"

#include <algorithm>

namespace hv::KeptFocus {

std::optional<std::size_t> successor(const std::vector<std::string>& before, std::size_t focused,
                                     const std::vector<std::string>& after) {
    if (focused >= before.size()) return std::nullopt;
    const auto where = [&](std::size_t i) -> std::optional<std::size_t> {
        const auto it = std::find(after.begin(), after.end(), before[i]);
        if (it == after.end()) return std::nullopt;
        return std::size_t(it - after.begin());
    };
    for (std::size_t i = focused; i < before.size(); ++i)
        if (const auto at = where(i)) return at;
    // Walks down from focused − 1 to 0. The post-decrement test stops before i wraps below zero,
    // so focused = 0 runs no pass.
    for (std::size_t i = focused; i-- > 0;)
        if (const auto at = where(i)) return at;
    return std::nullopt;
}

} // namespace hv::KeptFocus
