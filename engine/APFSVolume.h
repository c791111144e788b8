#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hv {

/// One volume of a container (on Linux: a mounted subvolume of a btrfs file system) that a saved scan
/// remembers beside its tree.
struct APFSVolume {
    std::string bsdName;                   ///< device identifier
    std::string name;                      ///< volume name; the device identifier when there is none
    std::vector<std::string> roles;        ///< roles as listed; empty when none
    uint64_t bytesInUse = 0;               ///< bytes the volume uses in the container
    std::optional<std::string> mountPoint; ///< where it is mounted, when it is

    friend bool operator==(const APFSVolume&, const APFSVolume&) = default;
};

} // namespace hv
