/*
 * Builds the report model behind the ReportHandle interface, handing it the source, the file tree
 * and a ReportServices bundle drawn from the app model's services.
 */
#include "report/ReportModelFactory.h"

#include "model/ModelServices.h"
#include "report/ReportModel.h"

namespace hv {

std::shared_ptr<ReportHandle> ReportModelFactory::make(const ModelServices& services,
                                                       const std::shared_ptr<Source>& source,
                                                       const std::shared_ptr<FileTree>& tree) {
    // The first five ReportServices members come from the app model's services; the last is
    // value-initialized by the trailing {}.
    return std::make_shared<ReportModel>(
        source, tree,
        ReportServices{
            services.scheduler, services.clock, services.deleter, services.terminal, services.snapshots, {}});
}

} // namespace hv
