/*
 * scan only records the source; openReport records it and then moves the model to that source's
 * report page, so tests see the page change.
 */
#include "RecordingScanRunner.h"

#include "model/AppModel.h"

namespace hvtest {

void RecordingScanRunner::scan(hv::AppModel&, const std::shared_ptr<hv::Source>& source) {
    scanned.push_back(source);
}

void RecordingScanRunner::openReport(hv::AppModel& model, const std::shared_ptr<hv::Source>& source) {
    opened.push_back(source);
    model.setPage(hv::AppModel::Page::report(source->id()));
}

} // namespace hvtest
