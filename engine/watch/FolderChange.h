#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hv {

/// One changed folder, as a FileWatcher reports it, in the namespace of the watched tree.
struct FolderChange {
    std::string path; ///< raw path bytes
    /// Everything below the folder is to be looked at again, not only its own entries.
    bool recursive = false;
    /// The kernel's cookies of the renames that took an entry out of this folder or brought one in: the
    /// two folders of one rename carry the same cookie (in the same batch or in two).
    std::vector<uint32_t> moves;
    /// Found by the check of a folder against the scan it follows, or heard while that check's first walk
    /// ran: what it brings is the scan's own catch-up. Later, an event for the same folder in the same
    /// delivery clears it.
    bool caughtUp = false;

    friend bool operator==(const FolderChange&, const FolderChange&) = default;
};

} // namespace hv

template <>
struct std::hash<hv::FolderChange> {
    size_t operator()(const hv::FolderChange& change) const noexcept {
        return std::hash<std::string>{}(change.path) * 31 + size_t(change.recursive);
    }
};
