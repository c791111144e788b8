#include "model/WatchingLiveUpdaterFactory.h"

#include "model/AppModel.h"
#include "platform/Environment.h"

namespace hv {

std::shared_ptr<ListingObserver> WatchingLiveUpdaterFactory::followScan(const std::string& root) {
    if (m_makeWatch) return nullptr;
    std::erase_if(m_scans, [](const auto& entry) { return entry.second.expired(); });
    auto watch = std::make_shared<ScanWatch>(root, LiveUpdater::watcherLatency);
    m_scans[root] = watch;
    return watch;
}

std::shared_ptr<LiveUpdaterHandle> WatchingLiveUpdaterFactory::make(AppModel& model,
                                                                    const std::shared_ptr<Source>& source) {
    return makeUpdater(model, source, true);
}

std::shared_ptr<LiveUpdaterHandle>
WatchingLiveUpdaterFactory::makeUnwatched(AppModel& model, const std::shared_ptr<Source>& source) {
    return makeUpdater(model, source, false);
}

std::shared_ptr<LiveUpdaterHandle>
WatchingLiveUpdaterFactory::makeUpdater(AppModel& model, const std::shared_ptr<Source>& source, bool watch) {
    const ModelServices& services = model.services();
    std::shared_ptr<ScanWatch> scanned;
    if (watch)
        if (const auto it = m_scans.find(source->id()); it != m_scans.end()) {
            scanned = it->second.lock();
            m_scans.erase(it);
        }
    return LiveUpdater::make(model, source,
                             LiveUpdater::Seams{.clock = services.clock,
                                                .scheduler = services.scheduler,
                                                .pool = nullptr,
                                                .makeWatch = m_makeWatch,
                                                .garbageCount = m_garbageCount,
                                                .trace = services.environment->isSet("HV_TRACE"),
                                                .scanWatch = std::move(scanned)},
                             watch);
}

} // namespace hv
