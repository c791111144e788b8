#pragma once

#include <cstdint>

namespace hv {

/// What tells one file-system object from any other while it exists: its device and inode number. A name
/// can come to stand for another object (a rename, a replacement); the identity cannot.
struct FileIdentity {
    uint64_t device = 0; ///< makedev(major, minor) of the file system holding it
    uint64_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

} // namespace hv
