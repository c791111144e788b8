#pragma once

#include "services/AppUpdaterState.h"
#include "shell/PageFactory.h"

#include <functional>

namespace hv {

class AppUpdater;

/// The app's pages: the sources page (SourcesView), the report page (ReportView) and the update screen.
class PlaceholderPages final : public PageFactory {
public:
    /// `updater` gives the app's updater for the update screen (null before it starts: the screen then
    /// offers "Update Now", which asks `checkForUpdates`).
    explicit PlaceholderPages(std::function<AppUpdater*()> updater = {},
                              std::function<void()> checkForUpdates = {});

    [[nodiscard]] std::unique_ptr<QWidget> sourcesPage(AppModel& model) override;
    /// A ReportView of `report`; none when the handle is not a ReportModel.
    [[nodiscard]] std::unique_ptr<QWidget> reportPage(AppModel& model, std::shared_ptr<Source> source,
                                                      std::shared_ptr<ReportHandle> report) override;
    /// Gives a ReportView the new ReportModel; false for any other page or handle.
    [[nodiscard]] bool showReport(QWidget& page, std::shared_ptr<ReportHandle> report) override;
    [[nodiscard]] std::unique_ptr<QWidget> updateRequiredPage(AppModel& model) override;

private:
    std::function<AppUpdater*()> m_updater;
    std::function<void()> m_checkForUpdates;
    AppUpdaterState m_idle; ///< the state shown while there is no updater
};

} // namespace hv
