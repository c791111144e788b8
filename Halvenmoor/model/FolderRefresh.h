#pragma once

#include "tree/DirectoryListing.h"
#include "tree/FileTree.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hv {

/// A folder's fresh listing and the trees scanned for its new subfolders, made in the background for one
/// RefreshRequest and applied to the shown tree on the main thread. Owns the scanned trees.
struct FolderRefresh {
    std::string path;
    bool replace = false;
    DirectoryListing listing;
    /// Entry name (bytes) -> the tree scanned for that subfolder; a subfolder whose scan failed is absent.
    std::map<std::string, std::shared_ptr<FileTree>> newSubtrees;
    /// Before the listing began (ObjectStamp::birthDivide): what is born at it or later was not seen.
    std::chrono::system_clock::time_point listedAt;
    /// Waste-bin items of the request whose name now stands for another object or for nothing.
    std::vector<std::string> replacedBinItems;
};

} // namespace hv
