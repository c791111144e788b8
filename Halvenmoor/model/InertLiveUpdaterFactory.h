#pragma once

#include "model/InertLiveUpdater.h"
#include "model/LiveUpdaterFactory.h"

namespace hv {

/// Makes InertLiveUpdaters (the stand-in until live updates exist).
class InertLiveUpdaterFactory final : public LiveUpdaterFactory {
public:
    [[nodiscard]] std::shared_ptr<LiveUpdaterHandle> make(AppModel&,
                                                          const std::shared_ptr<Source>&) override {
        return std::make_shared<InertLiveUpdater>();
    }
};

} // namespace hv
