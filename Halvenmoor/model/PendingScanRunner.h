#pragma once

#include "model/ScanRunner.h"

namespace hv {

/// The stand-in until scan orchestration exists: opening a report switches the page to it; a scan is only
/// logged.
class PendingScanRunner final : public ScanRunner {
public:
    void scan(AppModel& model, const std::shared_ptr<Source>& source) override;
    void openReport(AppModel& model, const std::shared_ptr<Source>& source) override;
};

} // namespace hv
