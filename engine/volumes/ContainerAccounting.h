#pragma once

#include "volumes/APFSVolume.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

/// How the other volumes of a scan root's container count for that root: those mounted inside the tree
/// as fixed-size mount points (the scanner does not enter them), the rest beside it as hidden space.
struct ContainerAccounting {
    /// Mount path → bytes in use, for volumes of the container mounted inside the scan root.
    std::map<std::string, uint64_t> fixedSizeMountPoints;
    /// The container's other volumes that count for the report, in container order.
    std::vector<APFSVolume> otherVolumes;

    /// No mount points and no volumes: what every source starts with.
    ContainerAccounting() = default;
    /// The split of `volumes` for the scan root `root`; for each volume the first rule applies:
    /// mounted at `root` → ignored (the scanned volume); `root` is "/" and roles hold "Data" or "System"
    /// → ignored; mounted at or below `root` (everything mounted counts when `root` is "/") → fixed-size
    /// mount point (a later volume with the same mount point wins); otherwise → `otherVolumes`.
    ContainerAccounting(std::string_view root, const std::vector<APFSVolume>& volumes);

    [[nodiscard]] static const ContainerAccounting& empty();

    /// The accounting stored with a saved scan, unchanged (anything with `fixedSizeMountPoints` and
    /// `otherVolumes` members, i.e. the saved-scan description).
    template <class SavedInfo>
    [[nodiscard]] static ContainerAccounting restoring(const SavedInfo& info) {
        ContainerAccounting a;
        a.fixedSizeMountPoints.insert(info.fixedSizeMountPoints.begin(), info.fixedSizeMountPoints.end());
        a.otherVolumes.assign(info.otherVolumes.begin(), info.otherVolumes.end());
        return a;
    }

    /// The sum of `bytesInUse` over `otherVolumes` (saturated: restored figures are not trusted to fit).
    [[nodiscard]] uint64_t otherVolumesBytes() const;

    friend bool operator==(const ContainerAccounting&, const ContainerAccounting&) = default;
};

} // namespace hv
