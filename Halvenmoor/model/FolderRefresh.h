#pragma once

#include "tree/DirectoryListing.h"
#include "tree/FileTree.h"

#include <map>
#include <memory>
#include <string>

namespace hv {

/// A folder's fresh listing and the trees scanned for its new subfolders, made in the background for one
/// RefreshRequest and applied to the shown tree on the main thread. Owns the scanned trees.
struct FolderRefresh {
    std::string path;
    bool replace = false;
    DirectoryListing listing;
    /// Entry name (bytes) -> the tree scanned for that subfolder; a subfolder whose scan failed is absent.
    std::map<std::string, std::shared_ptr<FileTree>> newSubtrees;
};

} // namespace hv
