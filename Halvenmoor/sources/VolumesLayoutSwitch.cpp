#include "sources/VolumesLayoutSwitch.h"

#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/Shadow.h"
#include "look/Theme.h"
#include "sources/SourceSymbols.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace hv {

VolumesLayoutSwitch::VolumesLayoutSwitch(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(&model) {
    setFixedSize(sizeHint());
    connect(&model, &AppModel::volumesLayoutChanged, this, qOverload<>(&QWidget::update));
}

QRectF VolumesLayoutSwitch::segmentRect(AppModel::VolumesLayout layout) {
    return {layout == AppModel::VolumesLayout::grid ? 3.0 : 3.0 + 34 + 2, 3, 34, 24};
}

void VolumesLayoutSwitch::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    painter.fillPath(ContinuousRect::capsule(track), Theme::switchTrack.color(dark));
    painter.setPen(QPen(Theme::hairline.color(dark), 1));
    painter.drawPath(ContinuousRect::capsule(track.adjusted(0.5, 0.5, -0.5, -0.5)));
    const AppModel::VolumesLayout chosen = m_model ? m_model->volumesLayout() : AppModel::VolumesLayout::grid;
    for (const auto layout : {AppModel::VolumesLayout::grid, AppModel::VolumesLayout::list}) {
        const QRectF seg = segmentRect(layout);
        const bool selected = layout == chosen;
        if (selected) {
            SrgbColor shadow = Theme::shadow.resolved(dark);
            shadow.alpha *= 0.6;
            Shadow{shadow, 2, 0, 1}.paint(painter, seg, seg.height() / 2);
            painter.fillPath(ContinuousRect::capsule(seg), Theme::switchThumb.color(dark));
        }
        const QColor c = (selected ? Theme::primaryText : Theme::secondaryText).color(dark);
        const QRectF symbol(seg.center().x() - 6.5, seg.center().y() - 6.5, 13, 13);
        if (layout == AppModel::VolumesLayout::grid)
            SourceSymbols::paintGrid(painter, symbol, c);
        else
            SourceSymbols::paintList(painter, symbol, c);
    }
}

void VolumesLayoutSwitch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_model) return;
    for (const auto layout : {AppModel::VolumesLayout::grid, AppModel::VolumesLayout::list})
        if (segmentRect(layout).contains(event->position())) {
            m_model->setVolumesLayout(layout);
            return;
        }
}

bool VolumesLayoutSwitch::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const bool grid = segmentRect(AppModel::VolumesLayout::grid).contains(help->pos());
        QToolTip::showText(help->globalPos(),
                           grid ? tr("Show as grid", "Volumes page layout switch")
                                : tr("Show as list", "Volumes page layout switch"),
                           this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace hv
