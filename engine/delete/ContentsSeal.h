#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace hv {

/// What a folder held when it went into the Waste bin, small enough to keep with the bin: a digest of the
/// tree's record below it then (RecordedContents: every entry's name, inode number and kind, and every
/// folder's reading) and the readings themselves. Emptying rebuilds the record from the tree it has then and
/// removes from it only when it is these very contents (RecordedContents::fromTree with a seal).
struct ContentsSeal {
    std::array<uint8_t, 32> digest{};
    /// Each folder's reading (nanoseconds since the epoch, RecordedContents::kNeverRead where unknown) by
    /// entry index, given only where it differs from the reading of the folder that holds it; entry 0 (the
    /// folder itself) always comes first.
    std::vector<std::pair<uint32_t, int64_t>> readings;

    friend bool operator==(const ContentsSeal&, const ContentsSeal&) = default;
};

} // namespace hv
