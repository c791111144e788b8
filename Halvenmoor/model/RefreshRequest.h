#pragma once

#include "delete/ObjectStamp.h"

#include <cstdint>
#include <map>
#include <string>

namespace hv {

/// One folder the live updater asks the background to list again; made on the main thread.
struct RefreshRequest {
    std::string path; ///< the folder's absolute path (bytes), as FileTree::path gives it
    /// Relist the folder and scan every subfolder anew (its whole subtree is replaced).
    bool replace = false;
    /// Names (bytes) of the folder's children the tree holds, each with the inode recorded for it (0 for
    /// none); a subfolder named here is not scanned while it is still the object recorded (a name that now
    /// stands for another folder is scanned: the refresh replaces it whole). Empty in replace mode.
    std::map<std::string, uint64_t> knownNames;
    /// The tree's device, which the recorded inodes belong to (0: none recorded).
    uint64_t device = 0;
    /// Names (bytes) of the Waste-bin items directly in the folder, each with the object it was when
    /// collected: one that is now another object (or gone) is reported, and a folder is scanned anew.
    std::map<std::string, ObjectStamp> binStamps;
};

} // namespace hv
