#pragma once

#include "model/ReportFactory.h"
#include "model/StandInReport.h"

namespace hv {

/// Makes StandInReports (the stand-in until the report subsystem exists).
class StandInReportFactory final : public ReportFactory {
public:
    [[nodiscard]] std::shared_ptr<ReportHandle> make(const std::shared_ptr<Source>&,
                                                     const std::shared_ptr<FileTree>& tree) override {
        return std::make_shared<StandInReport>(tree);
    }
};

} // namespace hv
