#include "report/ReportModelFactory.h"

#include "report/ReportModel.h"

namespace hv {

std::shared_ptr<ReportHandle> ReportModelFactory::make(const std::shared_ptr<Source>& source,
                                                       const std::shared_ptr<FileTree>& tree) {
    return std::make_shared<ReportModel>(source, tree, m_services);
}

} // namespace hv
