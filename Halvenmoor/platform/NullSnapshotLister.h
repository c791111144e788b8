#pragma once

#include "platform/SnapshotLister.h"

namespace hv {

/// Lists no snapshots: what a report model made without a lister uses.
class NullSnapshotLister final : public SnapshotLister {
public:
    [[nodiscard]] std::vector<std::string> listLocalSnapshots(const std::string&) override { return {}; }
};

} // namespace hv
