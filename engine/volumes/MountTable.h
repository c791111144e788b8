#pragma once

#include "volumes/MountEntry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::MountTable {

/// Parses mountinfo text. Octal escapes (\040 and the like) are decoded in the root, mount point and
/// source; lines that do not have the mountinfo shape are skipped. Never throws on malformed input.
[[nodiscard]] std::vector<MountEntry> parse(std::string_view text);

/// Reads and parses the mountinfo file at `path`; nothing when it cannot be read.
[[nodiscard]] std::optional<std::vector<MountEntry>> read(const std::string& path);

/// The mount id of the mount holding `path` (statx STATX_MNT_ID, symbolic links followed), asked on a
/// worker so that a dead network mount cannot hang the caller; nothing when the answer does not come in
/// time, the path cannot be reached or the kernel does not report mount ids.
[[nodiscard]] std::optional<uint64_t> mountIdOf(const std::string& path);

/// The visible mounts: for a mount point listed more than once only the last (topmost) entry remains.
/// Table order is kept.
[[nodiscard]] std::vector<MountEntry> visible(const std::vector<MountEntry>& entries);

} // namespace hv::MountTable
