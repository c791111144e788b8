#pragma once

#include "tree/DirectoryListing.h"

#include <optional>
#include <string>

/// Lists one folder for the live refresh, with the same primitive the scanner reads folders with
/// (FolderReader), so a refreshed folder holds what a scan of it would hold.
namespace hv::DirectoryReader {

/// Lists the folder at `path` (raw bytes, any length; a final symbolic link is not followed): each entry's
/// name, kind, mount-point state, allocated size and identity (device and inode), in the order the system
/// delivered them. "." and ".." are left out. A file mounted on its own is a mount point of size 0, as a scan
/// that does not cross mount points counts it. `startupDisk` says whether the listed volume is the startup
/// disk; it only matters where firmlinks exist, and Linux has none, so today it changes nothing.
///
/// Nothing when the folder cannot be opened (missing, not a folder, a symbolic link, no permission). The
/// listing is marked incomplete when reading it broke off or when some entry could not be examined (such
/// an entry is left out); an entry that vanished while being listed is simply gone.
[[nodiscard]] std::optional<DirectoryListing> list(const std::string& path, bool startupDisk);

} // namespace hv::DirectoryReader
