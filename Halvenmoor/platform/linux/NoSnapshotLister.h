#pragma once

#include "platform/SnapshotLister.h"

namespace hv {

/// Linux has no counterpart of the other platform's local backup snapshots that we list yet: always none.
class NoSnapshotLister final : public SnapshotLister {
public:
    [[nodiscard]] std::vector<std::string> listLocalSnapshots(const std::string&) override { return {}; }
};

} // namespace hv
