#pragma once

#include "report/ui/LegendList.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace hv {

class AppModel;
class HiddenSpaceLegend;
class LegendView;
class ReportModel;

/// The top of the report page's column: the legend, or the hidden-space legend while the report explains
/// hidden space. Each sits at the top at its own height (shorter when the column is short). Reads the app
/// model for the access probe, the deep scan and the size units; the app model must outlive it.
class LegendSwitch : public QWidget {
    Q_OBJECT
public:
    LegendSwitch(AppModel& app, std::shared_ptr<ReportModel> report, QWidget* parent = nullptr);

    /// The legend rows' context menu and drag.
    void setActions(LegendList::Actions actions);

    [[nodiscard]] LegendView& legend() const { return *m_legend; }
    [[nodiscard]] HiddenSpaceLegend& hiddenSpace() const { return *m_hidden; }

private:
    void follow();

    std::shared_ptr<ReportModel> m_report;
    LegendView* m_legend;
    HiddenSpaceLegend* m_hidden;
};

} // namespace hv
