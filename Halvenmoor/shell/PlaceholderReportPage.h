#pragma once

#include <QWidget>
#include <memory>

class QLabel;

namespace hv {

class AppModel;
class ReportHandle;
class Source;

/// The report page until the chart exists: the report's caption (the source's name and the size of the
/// tree shown) and a way back to the sources.
class PlaceholderReportPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderReportPage(AppModel& model, std::shared_ptr<Source> source,
                          std::shared_ptr<ReportHandle> report, QWidget* parent = nullptr);
    [[nodiscard]] QString caption() const;
    [[nodiscard]] const std::shared_ptr<Source>& source() const { return m_source; }

private:
    std::shared_ptr<Source> m_source;
    std::shared_ptr<ReportHandle> m_report;
    QLabel* m_caption;
};

} // namespace hv
