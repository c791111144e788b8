#pragma once

#include "services/ShareModelQueries.h"

namespace hv {

/// ShareModelQueries over the process's app model (AppModel::shared()); before the model exists nothing
/// scans and no card is up.
class AppModelShareQueries final : public ShareModelQueries {
public:
    [[nodiscard]] bool isScanning() const override;
    [[nodiscard]] bool showsCongratulationsCard() const override;
};

} // namespace hv
