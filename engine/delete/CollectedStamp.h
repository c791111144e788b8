#pragma once

#include "delete/ObjectStamp.h"

#include <chrono>

namespace hv {

/// The object a Waste-bin item was when collected, and when that was (as births read time:
/// ObjectStamp::earliestBirthFromNow). Kept with the saved scan, so that after a relaunch an item is still
/// removed only while its path leads to that very object, and entries made below a folder since it was
/// collected are left in place.
struct CollectedStamp {
    ObjectStamp stamp;
    std::chrono::system_clock::time_point collectedAt;

    friend bool operator==(const CollectedStamp&, const CollectedStamp&) = default;
};

} // namespace hv
