#pragma once

#include "base/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string>
#include <vector>

struct statx;

namespace hv {

/// One read of a followed folder, made on any thread: the sub-folders a walk may follow, opened while
/// descriptors are to spare, and whether the folder or an entry of it changed at or after a divide.
struct FolderListing {
    /// What every read of one walk shares; read-only while the walk lasts.
    struct Rules {
        /// The root, through which folders without a descriptor are opened again by their path.
        int rootFd = -1;
        /// Only folders of this file system are followed.
        uint64_t device = 0;
        /// The divide: set, a checked read looks at ctimes (the file system's tick counted as after).
        std::optional<std::chrono::system_clock::time_point> changedSince;
    };
    /// The folder to read: its descriptor or, without one, its path below the root and its inode, which
    /// must still match.
    struct Target {
        UniqueFd fd;
        std::string relative;
        uint64_t inode = 0;
    };
    /// A sub-folder of the root's file system and no mount's root, as listed. Without `fd` (none was to
    /// spare) it is opened again from `folder` by its name, and `inode` is 0.
    struct Child {
        std::string name;
        uint64_t inode = 0;
        UniqueFd fd;
    };

    /// The folder read, held open while a child has no descriptor, to open it through.
    UniqueFd folder;
    /// Not 0 when the folder could not be opened: ESTALE when what stands at its path is not that folder,
    /// or as open set it.
    int error = 0;
    /// Its entries were read; not when the folder cannot be listed.
    bool listed = false;
    /// Checked, and it or one of its files changed at or after the divide, or could not be looked at.
    bool changed = false;
    std::vector<Child> children;

    /// Opens and reads `target`. `check`: looks at ctimes (needs `rules.changedSince`); a sub-folder's own
    /// changes are its own read's, so only the folder itself and its other entries are looked at.
    /// `subfolders`: lists sub-folders at all. Each child's descriptor takes one of `spareFds`; one taken
    /// below zero is given back and the child is listed without a descriptor. Never throws for the disk.
    [[nodiscard]] static FolderListing read(Target target, bool check, bool subfolders, const Rules& rules,
                                            std::atomic<int>& spareFds);

    /// How a walk opens folders: a link is not followed.
    static constexpr int openFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    /// The folder at `relative` below `rootFd` ("" for the root itself), when it is still the one of `device`
    /// and `inode`; none otherwise, errno ESTALE when another stands there, or as open set it.
    [[nodiscard]] static UniqueFd reopen(int rootFd, const std::string& relative, uint64_t device,
                                         uint64_t inode);

    /// The inode of what `sx` describes when it is a folder on `device` and no mount's root, as the scan
    /// reads them; nothing otherwise.
    [[nodiscard]] static std::optional<uint64_t> ownFolder(const struct statx& sx, uint64_t device);
    /// The same for the entry `name` of the folder `dirFd` (of `dirFd` itself for ""); nothing also when it
    /// cannot be examined.
    [[nodiscard]] static std::optional<uint64_t> ownFolder(int dirFd, const char* name, uint64_t device);
    /// Whether what `sx` describes changed at or after `since`; unknown counts as changed.
    [[nodiscard]] static bool changedSince(const struct statx& sx,
                                           std::chrono::system_clock::time_point since);
};

} // namespace hv
