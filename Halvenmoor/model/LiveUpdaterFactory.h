#pragma once

#include <memory>
#include <string>

namespace hv {

class AppModel;
class ListingObserver;
class LiveUpdaterHandle;
class Source;

/// Makes the live updater of a scanned source (the live-updates subsystem implements it).
class LiveUpdaterFactory {
public:
    virtual ~LiveUpdaterFactory() = default;
    /// What a scan of `root` about to start is to tell about each folder it lists, so that the live
    /// updater made for its tree follows the disk from each folder's listing on (the changes made during the
    /// scan included). The scan holds it; none: the updater starts following when it is made.
    [[nodiscard]] virtual std::shared_ptr<ListingObserver> followScan(const std::string& /*root*/) {
        return nullptr;
    }
    /// A started live updater for `source` of `model`. The model stores it; it holds both weakly. It takes
    /// over what followScan() gave the scan of the source's root when that still exists.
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
