#pragma once

#include "tree/DirectoryEntry.h"

#include <vector>

namespace hv {

/// One folder's entries in the order the system delivered them.
///
/// `complete` is false when reading broke off with an error: the entries then are only those read before
/// it, and the absence of a name says nothing about whether that child still exists.
struct DirectoryListing {
    std::vector<DirectoryEntry> entries;
    bool complete = true;
};

} // namespace hv
