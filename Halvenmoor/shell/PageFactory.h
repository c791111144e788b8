#pragma once

#include <memory>

class QWidget;

namespace hv {

class AppModel;
class ReportHandle;
class Source;

/// Builds the pages the main window switches between. The caller owns each page it is given. Main thread.
class PageFactory {
public:
    virtual ~PageFactory() = default;
    [[nodiscard]] virtual std::unique_ptr<QWidget> sourcesPage(AppModel& model) = 0;
    /// The report page of `source`, showing `report`.
    [[nodiscard]] virtual std::unique_ptr<QWidget> reportPage(AppModel& model, std::shared_ptr<Source> source,
                                                              std::shared_ptr<ReportHandle> report) = 0;
    /// Hands `report`, a new report of the source that `page` (a report page this factory built) shows, to
    /// that page, which keeps its view state. False when the page cannot take it: the caller then builds a
    /// new page.
    [[nodiscard]] virtual bool showReport(QWidget& page, std::shared_ptr<ReportHandle> report) = 0;
    /// The screen that takes the place of every page while an update is required.
    [[nodiscard]] virtual std::unique_ptr<QWidget> updateRequiredPage(AppModel& model) = 0;
};

} // namespace hv
