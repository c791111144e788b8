#pragma once

#include "InertLiveUpdater.h"
#include "model/LiveUpdaterFactory.h"

namespace hvtest {

/// Makes InertLiveUpdaters, so that model tests watch nothing on disk.
class InertLiveUpdaterFactory final : public hv::LiveUpdaterFactory {
public:
    [[nodiscard]] std::shared_ptr<hv::LiveUpdaterHandle> make(hv::AppModel&,
                                                              const std::shared_ptr<hv::Source>&) override {
        return std::make_shared<InertLiveUpdater>();
    }
};

} // namespace hvtest
