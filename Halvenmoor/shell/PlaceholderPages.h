#pragma once

#include "shell/PageFactory.h"

namespace hv {

/// The app's pages: the sources page (SourcesView), and until their own views exist a report page with the
/// report's caption and a way back and an update-required notice.
class PlaceholderPages final : public PageFactory {
public:
    [[nodiscard]] std::unique_ptr<QWidget> sourcesPage(AppModel& model) override;
    [[nodiscard]] std::unique_ptr<QWidget> reportPage(AppModel& model, std::shared_ptr<Source> source,
                                                      std::shared_ptr<ReportHandle> report) override;
    [[nodiscard]] std::unique_ptr<QWidget> updateRequiredPage(AppModel& model) override;
};

} // namespace hv
