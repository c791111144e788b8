#pragma once

#include "model/ReportFactory.h"
#include "report/ReportServices.h"

namespace hv {

/// Makes the app model's ReportModels, all on the same services.
class ReportModelFactory final : public ReportFactory {
public:
    explicit ReportModelFactory(ReportServices services) : m_services(std::move(services)) {}

    [[nodiscard]] std::shared_ptr<ReportHandle> make(const std::shared_ptr<Source>& source,
                                                     const std::shared_ptr<FileTree>& tree) override;

private:
    ReportServices m_services;
};

} // namespace hv
