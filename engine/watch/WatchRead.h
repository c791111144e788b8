#pragma once

#include "watch/FollowedTree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace hv {

/// What one read of events leaves to be settled once all of its events are applied: filled by the
/// FileWatcher's event handling and the FollowedTree's operations, settled by FollowedTree::finishRead().
/// One per read, on the watcher's thread.
struct WatchRead {
    using Ref = FollowedTree::Ref;

    /// Folders moved away, by the move's cookie; none when the folder moved was not followed.
    std::unordered_map<uint32_t, std::optional<Ref>> movedAway;
    /// Folders taken out of the tree; those still out when the read is settled are forgotten.
    std::vector<Ref> detached;
    /// Places (placeKey) that a followed folder left during this read.
    std::unordered_set<std::string> vacated;
    /// Places a rename brought a followed folder to in this read, displacing another followed folder: the
    /// first half of an exchange, when the displaced folder is the next to move out of that place.
    struct Arrival {
        uint32_t cookie;
        Ref displaced;
    };
    std::unordered_map<std::string, Arrival> arrivals;
    /// Folders whose watch said in this read that they were deleted.
    std::unordered_set<uint64_t> deleted;
    bool rewalkRoot = false;
    /// A walk from the root was made after the reading stopped: what it did not find is not below the root.
    bool walkedFromRoot = false;
};

} // namespace hv
