#include "shell/PlaceholderPages.h"

#include "services/AppUpdater.h"
#include "services/UpdateBuildConfig.h"
#include "services/ui/UpdateRequiredView.h"
#include "shell/PlaceholderReportPage.h"
#include "sources/SourcesView.h"

namespace hv {

PlaceholderPages::PlaceholderPages(std::function<AppUpdater*()> updater,
                                   std::function<void()> checkForUpdates)
    : m_updater(std::move(updater)), m_checkForUpdates(std::move(checkForUpdates)) {}

std::unique_ptr<QWidget> PlaceholderPages::sourcesPage(AppModel& model) {
    return std::make_unique<SourcesView>(model);
}

std::unique_ptr<QWidget> PlaceholderPages::reportPage(AppModel& model, std::shared_ptr<Source> source,
                                                      std::shared_ptr<ReportHandle> report) {
    return std::make_unique<PlaceholderReportPage>(model, std::move(source), std::move(report));
}

std::unique_ptr<QWidget> PlaceholderPages::updateRequiredPage(AppModel&) {
    if (AppUpdater* updater = m_updater ? m_updater() : nullptr)
        return std::make_unique<UpdateRequiredView>(*updater);
    return std::make_unique<UpdateRequiredView>(m_idle, UpdateBuildConfig::appVersion(),
                                                UpdateBuildConfig::downloadPageUrl(),
                                                UpdateRequiredView::Actions{m_checkForUpdates, {}});
}

} // namespace hv
