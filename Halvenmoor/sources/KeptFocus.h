#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace hv {

/// Where the keyboard goes when a list of sources is built again (a volume mounted or gone, a folder added):
/// the focus stays with the source it was on, and where that one left, it goes to the source that takes its
/// place.
namespace KeptFocus {

/// The position in `after` of the source to focus, given that the source at `focused` in `before` had
/// it: that same source (by id) where it is still listed; else the nearest source after it in `before` that
/// is still listed, else the nearest before it; nothing when none is left or `focused` is outside `before`.
[[nodiscard]] std::optional<std::size_t>
successor(const std::vector<std::string>& before, std::size_t focused, const std::vector<std::string>& after);

} // namespace KeptFocus

} // namespace hv
