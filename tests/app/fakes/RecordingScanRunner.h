#pragma once

#include "model/ScanRunner.h"

#include <string>
#include <vector>

namespace hvtest {

/// Records which sources were scanned or opened; opening switches the page like the real one.
class RecordingScanRunner final : public hv::ScanRunner {
public:
    void scan(hv::AppModel& model, const std::shared_ptr<hv::Source>& source) override;
    void openReport(hv::AppModel& model, const std::shared_ptr<hv::Source>& source) override;

    std::vector<std::shared_ptr<hv::Source>> scanned;
    std::vector<std::shared_ptr<hv::Source>> opened;
};

} // namespace hvtest
