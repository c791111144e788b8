#pragma once

#include "delete/ContentsSeal.h"
#include "delete/ObjectStamp.h"

#include <chrono>
#include <optional>

namespace hv {

/// The object a Waste-bin item was when collected, and when that was (as births read time:
/// ObjectStamp::earliestBirthFromNow). Kept with the saved scan, so that after a relaunch an item is still
/// removed only while its path leads to that very object, and a folder loses only what it held when it was
/// collected.
struct CollectedStamp {
    ObjectStamp stamp;
    std::chrono::system_clock::time_point collectedAt;
    /// For a folder: what the tree recorded below it when it was collected (none where not known, as in a
    /// bin saved before seals were kept).
    std::optional<ContentsSeal> seal;

    friend bool operator==(const CollectedStamp&, const CollectedStamp&) = default;
};

} // namespace hv
