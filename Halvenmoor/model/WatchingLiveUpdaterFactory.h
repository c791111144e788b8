#pragma once

#include "model/LiveUpdater.h"
#include "model/LiveUpdaterFactory.h"

namespace hv {

/// Makes real LiveUpdaters on the model's clock, scheduler and environment. The watch and the count of
/// replaced records can be replaced (tests); by default an inotify watch and the tree's own count.
class WatchingLiveUpdaterFactory final : public LiveUpdaterFactory {
public:
    WatchingLiveUpdaterFactory() = default;
    WatchingLiveUpdaterFactory(LiveWatchMaker makeWatch,
                               std::function<uint64_t(const FileTree&)> garbageCount = {})
        : m_makeWatch(std::move(makeWatch)), m_garbageCount(std::move(garbageCount)) {}

    [[nodiscard]] std::shared_ptr<LiveUpdaterHandle> make(AppModel& model,
                                                          const std::shared_ptr<Source>& source) override;
    [[nodiscard]] std::shared_ptr<LiveUpdaterHandle>
    makeUnwatched(AppModel& model, const std::shared_ptr<Source>& source) override;

private:
    [[nodiscard]] std::shared_ptr<LiveUpdaterHandle>
    makeUpdater(AppModel& model, const std::shared_ptr<Source>& source, bool watch);
    LiveWatchMaker m_makeWatch;
    std::function<uint64_t(const FileTree&)> m_garbageCount;
};

} // namespace hv
