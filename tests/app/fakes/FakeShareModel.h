#pragma once

#include "services/ShareModelQueries.h"

namespace hvtest {

/// The model's answers to the share nudge, as a test sets them (idle and without a card by default).
struct FakeShareModel final : hv::ShareModelQueries {
    [[nodiscard]] bool isScanning() const override { return scanning; }
    [[nodiscard]] bool showsCongratulationsCard() const override { return card; }
    bool scanning = false;
    bool card = false;
};

} // namespace hvtest
