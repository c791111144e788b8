#pragma once

#include "platform/SnapshotLister.h"

#include <atomic>

namespace hvtest {

/// Gives `names` for every volume and counts the listings (on background threads).
class FakeSnapshotLister final : public hv::SnapshotLister {
public:
    [[nodiscard]] std::vector<std::string> listLocalSnapshots(const std::string&) override {
        ++listings;
        return names;
    }
    std::vector<std::string> names;
    std::atomic<int> listings{0};
};

} // namespace hvtest
