#pragma once

#include <memory>
#include <string>

namespace hv {

class AppModel;
class LiveUpdaterHandle;
class Source;

/// Makes the live updater of a scanned source (the live-updates subsystem implements it).
class LiveUpdaterFactory {
public:
    virtual ~LiveUpdaterFactory() = default;
    /// A started live updater for `source` of `model`. The model stores it; it holds both weakly. For a tree
    /// a scan made (not read from a saved scan), it follows the disk from the scan's start on: what changed
    /// during the scan and until the watches are up is found, and read again.
    [[nodiscard]] virtual std::shared_ptr<LiveUpdaterHandle> make(AppModel& model,
                                                                  const std::shared_ptr<Source>& source) = 0;
    /// An updater for `source` that follows no changes: it only reads again what it is asked to
    /// (refreshSoon), as when live updates are off. None: such reads are not made.
    [[nodiscard]] virtual std::shared_ptr<LiveUpdaterHandle>
    makeUnwatched(AppModel& /*model*/, const std::shared_ptr<Source>& /*source*/) {
        return nullptr;
    }
};

} // namespace hv
