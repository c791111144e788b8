#pragma once

#include "tree/NodeFlags.h"
#include "tree/NodeRef.h"

#include <cstdint>

namespace hv {

/// The 40-byte record of one file or folder in an arena's node pages.
struct Node {
    uint64_t size = 0;            ///< a file's allocated bytes, or a folder's total
    NodeRef parent;               ///< none for the root
    NodeRef firstChild;           ///< first record of the contiguous child block; none for a leaf
    uint32_t childCount = 0;      ///< records in the child block, removed ones included
    uint32_t descendantCount = 0; ///< nodes below this one that count in its totals
    uint32_t nameOffset = 0;      ///< byte offset in the name store of this record's arena
    uint16_t nameLength = 0;      ///< name length in bytes, no terminator
    NodeFlags flags;
    /// The inode number the scan or the last listing saw for this name, on the tree's device
    /// (FileTree::device); 0 when none was recorded (another file system's mount point, an entry that could
    /// not be examined, a tree from an archive that carried none). What proves, before a deletion or when a
    /// name reappears, that the object is still the one the tree describes.
    uint64_t inode = 0;
};

static_assert(sizeof(Node) == 40, "a node record is exactly 40 bytes");

} // namespace hv
