#pragma once

#include "model/LiveUpdater.h"
#include "model/LiveUpdaterFactory.h"
#include "model/ScanWatch.h"

#include <map>

namespace hv {

/// Makes real LiveUpdaters on the model's clock, scheduler and environment. The watch and the count of
/// replaced records can be replaced (tests); by default an inotify watch and the tree's own count.
class WatchingLiveUpdaterFactory final : public LiveUpdaterFactory {
public:
    WatchingLiveUpdaterFactory() = default;
    WatchingLiveUpdaterFactory(LiveWatchMaker makeWatch,
                               std::function<uint64_t(const FileTree&)> garbageCount = {})
        : m_makeWatch(std::move(makeWatch)), m_garbageCount(std::move(garbageCount)) {}

    /// A ScanWatch of `root` with the inotify watch; none when the watch was replaced.
    [[nodiscard]] std::shared_ptr<ListingObserver> followScan(const std::string& root) override;
    [[nodiscard]] std::shared_ptr<LiveUpdaterHandle> make(AppModel& model,
                                                          const std::shared_ptr<Source>& source) override;
    [[nodiscard]] std::shared_ptr<LiveUpdaterHandle>
    makeUnwatched(AppModel& model, const std::shared_ptr<Source>& source) override;

private:
    [[nodiscard]] std::shared_ptr<LiveUpdaterHandle>
    makeUpdater(AppModel& model, const std::shared_ptr<Source>& source, bool watch);
    LiveWatchMaker m_makeWatch;
    /// The watch of each root's latest scan; the scan owns it.
    std::map<std::string, std::weak_ptr<ScanWatch>> m_scans;
    std::function<uint64_t(const FileTree&)> m_garbageCount;
};

} // namespace hv
