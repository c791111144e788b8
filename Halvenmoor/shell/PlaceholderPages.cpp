/*
 * Implements PageFactory with the app's views. The sources and report pages are built directly
 * from the model. The update screen is driven by the live updater when one exists; otherwise it
 * uses a fixed idle state with a manual check action.
 */
#include "shell/PlaceholderPages.h"

#include "report/ReportModel.h"
#include "report/ui/ReportView.h"
#include "services/AppUpdater.h"
#include "services/UpdateBuildConfig.h"
#include "services/ui/UpdateRequiredView.h"
#include "sources/SourcesView.h"

namespace hv {

PlaceholderPages::PlaceholderPages(std::function<AppUpdater*()> updater,
                                   std::function<void()> checkForUpdates)
    : m_updater(std::move(updater)), m_checkForUpdates(std::move(checkForUpdates)) {}

std::unique_ptr<QWidget> PlaceholderPages::sourcesPage(AppModel& model) {
    return std::make_unique<SourcesView>(model);
}

std::unique_ptr<QWidget> PlaceholderPages::reportPage(AppModel& model, std::shared_ptr<Source>,
                                                      std::shared_ptr<ReportHandle> report) {
    // The app model's reports are ReportModels; any other handle has no page to show.
    auto shown = std::dynamic_pointer_cast<ReportModel>(std::move(report));
    // A null page tells the caller that nothing could be built for this handle.
    if (!shown) return nullptr;
    return std::make_unique<ReportView>(model, std::move(shown));
}

bool PlaceholderPages::showReport(QWidget& page, std::shared_ptr<ReportHandle> report) {
    auto* view = qobject_cast<ReportView*>(&page);
    auto shown = std::dynamic_pointer_cast<ReportModel>(std::move(report));
    // Both casts must succeed. A page of another kind, or a handle of another type, returns false
    // so that the caller builds a new page.
    if (!view || !shown) return false;
    view->setReport(std::move(shown));
    return true;
}

std::unique_ptr<QWidget> PlaceholderPages::updateRequiredPage(AppModel&) {
    // The updater function is asked on every call, so a screen built after the updater starts
    // follows it. A screen built before then shows m_idle with the build's version and download
    // page.
    if (AppUpdater* updater = m_updater ? m_updater() : nullptr)
        return std::make_unique<UpdateRequiredView>(*updater);
    return std::make_unique<UpdateRequiredView>(m_idle, UpdateBuildConfig::appVersion(),
                                                UpdateBuildConfig::downloadPageUrl(),
                                                UpdateRequiredView::Actions{m_checkForUpdates, {}});
}

} // namespace hv
