/*
 * Scans nothing: scan only logs the source id, and openReport switches the model's page to that
 * source's report.
 */
#include "model/PendingScanRunner.h"

#include "model/AppModel.h"
#include "platform/Log.h"

namespace hv {

void PendingScanRunner::scan(AppModel&, const std::shared_ptr<Source>& source) {
    hvLog("scan", "no scan orchestration in this build; not scanning " + source->id());
}

void PendingScanRunner::openReport(AppModel& model, const std::shared_ptr<Source>& source) {
    model.setPage(AppModel::Page::report(source->id()));
}

} // namespace hv
