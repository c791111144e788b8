/*
 * Builds a zero-margin column that holds a LegendView and a HiddenSpaceLegend above a stretch.
 * follow() keeps exactly one of them visible according to the report's showsHiddenInfo flag, and
 * it runs at construction and on every change of that flag.
 */
#include "report/ui/LegendSwitch.h"

#include "model/AppModel.h"
#include "model/ModelServices.h"
#include "model/Source.h"
#include "platform/AccessProbe.h"
#include "report/ReportModel.h"
#include "report/ui/HiddenSpaceLegend.h"
#include "report/ui/LegendView.h"

#include <QVBoxLayout>

namespace hv {

LegendSwitch::LegendSwitch(AppModel& app, std::shared_ptr<ReportModel> report, QWidget* parent)
    : QWidget(parent), m_report(std::move(report)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_legend = new LegendView(m_report, this);
    // The probe pointer is copied into the lambda so the probe stays alive as long as the lambda
    // does. A null probe counts as no full access.
    const std::shared_ptr<AccessProbe> probe = app.services().accessProbe;
    m_hidden = new HiddenSpaceLegend(
        m_report, [probe] { return probe && probe->hasFullAccess(); }, this);
    // The deep-scan hook checks this guard first, so it does nothing once the app model is
    // destroyed. The source id is captured by value at construction.
    QPointer<AppModel> guarded(&app);
    const std::string sourceId = m_report->source()->id();
    m_hidden->setOnDeepScan([guarded, sourceId] {
        if (guarded) guarded->scanAsAdmin(sourceId);
    });
    column->addWidget(m_legend, 0, Qt::AlignTop);
    column->addWidget(m_hidden, 0, Qt::AlignTop);
    column->addStretch(1);

    connect(m_report.get(), &ReportModel::showsHiddenInfoChanged, this, &LegendSwitch::follow);
    // Sizes are drawn with the units and separator of the moment; the report does not announce a change.
    connect(&app, &AppModel::sizeUnitsVersionChanged, this, [this] {
        m_legend->scheduleRebuild();
        m_hidden->refresh();
        m_hidden->update();
    });
    follow();
}

void LegendSwitch::setActions(LegendList::Actions actions) {
    m_legend->setActions(std::move(actions));
}

void LegendSwitch::follow() {
    const bool hidden = m_report->showsHiddenInfo();
    m_legend->setVisible(!hidden);
    m_hidden->setVisible(hidden);
}

} // namespace hv
