#pragma once

#include "model/ReportFactory.h"

namespace hv {

/// Makes the app model's ReportModels on the app model's own services.
class ReportModelFactory final : public ReportFactory {
public:
    [[nodiscard]] std::shared_ptr<ReportHandle> make(const ModelServices& services,
                                                     const std::shared_ptr<Source>& source,
                                                     const std::shared_ptr<FileTree>& tree) override;
};

} // namespace hv
