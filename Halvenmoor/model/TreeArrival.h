#pragma once

// Where a tree comes from. Every finished tree reaches a source through one door, AppModel::showTree, on the
// main thread, whatever made it:
//
//   scan        DiskScanner on its own thread  -> completion posted to main -> showTree(scan)
//   saved scan  ScanStore::loadTree on a pool  -> result posted to main     -> showTree(savedScan)
//   admin scan  the helper's pipe, decoded     -> result posted to main     -> showTree(adminScan)
//
// Before calling it, the job checks that it is still the source's current job (AppModel::jobs(): a job
// started later, a cancel before the scanner existed, or forget() makes it stale) and drops its tree
// otherwise. showTree then writes the facts that came with the tree, makes the source `scanned` with it, and
// runs the follow-ups every origin shares: save (unless the tree was just read from the store), live
// updates, and the report page when the sources page is shown. Nothing else sets a source to `scanned`.

#include "delete/CollectedStamp.h"
#include "volumes/ContainerAccounting.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

class FileTree;

/// One finished tree and the facts that come with it.
struct TreeArrival {
    enum class Origin { scan, savedScan, adminScan };

    Origin origin = Origin::scan;
    std::shared_ptr<FileTree> tree;
    /// When the tree was scanned (now for a fresh scan, the saved date for a saved one).
    std::chrono::system_clock::time_point scanDate;
    /// When the tree began to read the disk (a scan's start, on the clock file systems stamp births with);
    /// none: not known.
    std::optional<std::chrono::system_clock::time_point> recordedSince;
    /// A saved scan's: what changed since this moment may be missing from it (SavedScanInfo::checkSince).
    std::optional<std::chrono::system_clock::time_point> checkSince;
    int64_t restrictedCount = 0;
    /// A sample (at most 50) of the folders the scan could not read.
    std::vector<std::string> restrictedPaths;
    /// Replaces the source's accounting when set (a scan set it when it started).
    std::optional<ContainerAccounting> accounting;
    /// Waste-bin paths the source's next report takes back into its bin, when set.
    std::optional<std::vector<std::string>> collectedPaths;
    /// What each of collectedPaths was when collected (one per path, or empty when not known).
    std::vector<std::optional<CollectedStamp>> collectedStamps;
};

} // namespace hv
