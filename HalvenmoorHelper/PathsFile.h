#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hv::PathsFile {

/// Larger files are refused unread: the app writes a handful of paths, and root should not be made to buffer
/// an arbitrary amount.
inline constexpr size_t maxBytes = 16u << 20;

/// Reads the caller's list of paths. The path is first held without opening (O_PATH, a final symbolic link
/// not followed) and must name a regular file owned by `ownerUid`; only then is that same file opened for
/// reading (through /proc/self/fd), so a device or named pipe in its place is never opened by root. It must
/// be at most maxBytes long, valid UTF-8 without NUL bytes (a NUL would cut the path short at the system call
/// and name another folder). Any failure throws HelperFailure "can't read paths file" (status 1). Returns
/// split(text).
[[nodiscard]] std::vector<std::string> read(const std::string& path, uint32_t ownerUid);

/// The lines of `text` (split at line feeds) that begin with "/", in order; empty and relative lines are
/// dropped, nothing is trimmed and duplicates stay.
[[nodiscard]] std::vector<std::string> split(std::string_view text);

} // namespace hv::PathsFile
