/*
 * Both factory entry points build a LiveUpdater through one helper and differ only in the watch
 * flag they pass. The helper takes the clock and scheduler from the model's services, and the
 * watch maker and replaced-record counter from the factory's own fields.
 */
#include "model/WatchingLiveUpdaterFactory.h"

#include "model/AppModel.h"
#include "platform/Environment.h"

namespace hv {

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
    // No pool is given. Tracing is on whenever HV_TRACE is set, even when it is set to an empty
    // value.
    return LiveUpdater::make(model, source,
                             LiveUpdater::Seams{.clock = services.clock,
                                                .scheduler = services.scheduler,
                                                .pool = nullptr,
                                                .makeWatch = m_makeWatch,
                                                .garbageCount = m_garbageCount,
                                                .trace = services.environment->isSet("HV_TRACE")},
                             watch);
}

} // namespace hv
