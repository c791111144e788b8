#include "model/WatchingLiveUpdaterFactory.h"

#include "model/AppModel.h"
#include "platform/Environment.h"

namespace hv {

std::shared_ptr<LiveUpdaterHandle> WatchingLiveUpdaterFactory::make(AppModel& model,
                                                                    const std::shared_ptr<Source>& source) {
    const ModelServices& services = model.services();
    return LiveUpdater::make(model, source,
                             LiveUpdater::Seams{.clock = services.clock,
                                                .scheduler = services.scheduler,
                                                .pool = nullptr,
                                                .makeWatch = m_makeWatch,
                                                .garbageCount = m_garbageCount,
                                                .trace = services.environment->isSet("HV_TRACE")});
}

} // namespace hv
