#pragma once

#include "platform/SnapshotLister.h"

namespace hv {

/// The local snapshots of a volume on Linux: the btrfs snapshots of the file system the volume lives on
/// (those that snapper or Timeshift make), read through libbtrfsutil. A snapshot is a read-only subvolume
/// that has a parent (it was made from another subvolume); plain subvolumes and writable copies are not.
///
/// With the administrator's rights every subvolume of the file system is seen; without them, where the
/// kernel allows it (4.18 and later), the subvolumes below the mounted one that the user may reach. Names
/// are the subvolumes' paths (relative to the top of what was listed), in the order the file system gives
/// them. Other file systems, and a listing the kernel refuses, give an empty list. Blocking; any thread.
class BtrfsSnapshotLister final : public SnapshotLister {
public:
    [[nodiscard]] std::vector<std::string> listLocalSnapshots(const std::string& volumePath) override;
};

} // namespace hv
