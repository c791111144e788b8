#pragma once

#include <cstdint>
#include <string>

namespace hv {

/// One entry of a folder listing, as the live refresh needs it.
struct DirectoryEntry {
    std::string name;          ///< raw name bytes, never decoded
    bool isDirectory = false;  ///< a folder (mount points included)
    bool isSymlink = false;    ///< a symbolic link; never also a folder
    bool isMountPoint = false; ///< the root of another file system: a folder, or a file mounted on its own
    uint64_t size = 0;         ///< allocated bytes; 0 for folders
    uint64_t device = 0;       ///< the object's device and inode; both 0 when not known
    uint64_t inode = 0;
    uint32_t linkCount = 0; ///< a file's links (hard links); 0 when not known

    friend bool operator==(const DirectoryEntry&, const DirectoryEntry&) = default;
};

} // namespace hv
