#pragma once

#include <string>
#include <vector>

namespace hv {

/// Lists the local snapshots of the volume mounted at a path, for the hidden-space panel. Blocking: called
/// off the main thread. Never throws; a listing that cannot be made is an empty list.
class SnapshotLister {
public:
    virtual ~SnapshotLister() = default;
    /// The snapshot names in the order the system gives them.
    [[nodiscard]] virtual std::vector<std::string> listLocalSnapshots(const std::string& volumePath) = 0;
};

} // namespace hv
