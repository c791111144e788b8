#pragma once

#include <set>
#include <string>

namespace hv {

/// One folder the live updater asks the background to list again; made on the main thread.
struct RefreshRequest {
    std::string path; ///< the folder's absolute path (bytes), as FileTree::path gives it
    /// Relist the folder and scan every subfolder anew (its whole subtree is replaced).
    bool replace = false;
    /// Names (bytes) of the folder's children the tree holds; subfolders named here are not scanned.
    /// Empty in replace mode.
    std::set<std::string> knownNames;
};

} // namespace hv
