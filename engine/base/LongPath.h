#pragma once

#include "base/UniqueFd.h"

/// Opening paths the kernel refuses as a whole: a path of PATH_MAX (4,096) bytes or more fails with
/// ENAMETOOLONG, yet folders that deep exist and must be scanned, refreshed and deleted like any other.
namespace hv::LongPath {

/// openat(`dirFd`, `path`, `flags` | O_CLOEXEC) for a path of any length: a path shorter than PATH_MAX is
/// opened with one call; a longer one is walked in pieces of whole components, each piece opened O_PATH
/// relative to the previous, so the result is what the kernel would resolve for the whole path (symbolic
/// links in the middle followed, the last one only as `flags` allow). `dirFd` may be AT_FDCWD; an absolute
/// `path` ignores it. Returns the descriptor, or none with errno set (ENAMETOOLONG only for a name longer
/// than any file system allows).
[[nodiscard]] UniqueFd openAt(int dirFd, const char* path, int flags);

} // namespace hv::LongPath
