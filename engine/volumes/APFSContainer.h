#pragma once

#include "volumes/APFSVolume.h"
#include "volumes/MountEntry.h"
#include "volumes/SystemRoots.h"

#include <optional>
#include <string>
#include <vector>

namespace hv::APFSContainer {

/// The volumes that share the space of the file system holding `path`, its own volume included. On
/// Linux the container is a btrfs file system and its volumes are its mounted subvolumes, ordered by
/// subvolume id; each is mounted where the mount table lists it last; sizes come from the qgroups under
/// /sys/fs/btrfs/UUID when quotas are enabled and consistent, else 0. Empty for every other file system
/// and whenever a step fails (unreachable path, unreadable table). Reads files only; runs no command.
[[nodiscard]] std::vector<APFSVolume> volumes(const std::string& sharingContainerWith);
[[nodiscard]] std::vector<APFSVolume> volumes(const std::string& sharingContainerWith,
                                              const SystemRoots& roots);

/// The same from a parsed mount table and the id of the mount holding the path.
[[nodiscard]] std::vector<APFSVolume> volumesOfMount(const std::vector<MountEntry>& table, uint64_t mountId,
                                                     const SystemRoots& roots);

/// The UUID of the btrfs file system mounted from `source` (a /dev path): the folder of
/// roots.sys/fs/btrfs that lists the source's device; nothing when none does.
[[nodiscard]] std::optional<std::string> btrfsUuid(const std::string& source, const SystemRoots& roots);

} // namespace hv::APFSContainer
