#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hv {

/// One volume of a container that shares its space with others. On Linux: a mounted subvolume of a
/// btrfs file system.
struct APFSVolume {
    /// The volume's identifier within its container (a btrfs subvolume id, "256").
    std::string bsdName;
    /// The volume name (the subvolume path, "@home"); `bsdName` when there is none.
    std::string name;
    /// Roles such as "Data" or "System"; btrfs has none.
    std::vector<std::string> roles;
    /// Bytes the volume uses in the container (btrfs: the qgroup's referenced bytes); 0 when unknown.
    uint64_t bytesInUse = 0;
    /// Where the volume is mounted (raw bytes); absent when it is not mounted.
    std::optional<std::string> mountPoint;

    friend bool operator==(const APFSVolume&, const APFSVolume&) = default;
};

/// JSON object with the keys "bsdName", "name", "roles", "bytesInUse" and, when present, "mountPoint".
void to_json(nlohmann::json& j, const APFSVolume& volume);
/// Reads that object. The first four keys are required and "mountPoint" may be missing; a missing key
/// or a value of the wrong type (bytesInUse must be a non-negative integer) throws nlohmann::json's
/// out_of_range or type_error and leaves `volume` unchanged.
void from_json(const nlohmann::json& j, APFSVolume& volume);

} // namespace hv

template <>
struct std::hash<hv::APFSVolume> {
    size_t operator()(const hv::APFSVolume& volume) const noexcept;
};
