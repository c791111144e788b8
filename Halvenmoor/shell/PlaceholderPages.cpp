#include "shell/PlaceholderPages.h"

#include "shell/PlaceholderReportPage.h"
#include "shell/UpdateRequiredPage.h"
#include "sources/SourcesView.h"

namespace hv {

std::unique_ptr<QWidget> PlaceholderPages::sourcesPage(AppModel& model) {
    return std::make_unique<SourcesView>(model);
}

std::unique_ptr<QWidget> PlaceholderPages::reportPage(AppModel& model, std::shared_ptr<Source> source,
                                                      std::shared_ptr<ReportHandle> report) {
    return std::make_unique<PlaceholderReportPage>(model, std::move(source), std::move(report));
}

std::unique_ptr<QWidget> PlaceholderPages::updateRequiredPage(AppModel&) {
    return std::make_unique<UpdateRequiredPage>();
}

} // namespace hv
