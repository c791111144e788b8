/*
 * Draws the hidden-space ring from HiddenSpace::donut, which it feeds with the report's hidden
 * parts, the grow tween's value and the widget's size. paintEvent strokes each arc and then the
 * total in the middle, its font shrunk by centerFont to fit. Report, source and appearance signals
 * only schedule a repaint, so every figure is read afresh at paint time. showEvent and hideEvent
 * drive the tween, from 0 to 1 on each showing and back to 0 at once on hiding.
 */
#include "report/ui/HiddenSpaceDonut.h"

#include "base/ByteSize.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/Motion.h"
#include "look/Theme.h"
#include "look/Tween.h"
#include "model/Source.h"
#include "report/ReportModel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace hv {

HiddenSpaceDonut::HiddenSpaceDonut(std::shared_ptr<ReportModel> report, QWidget* parent)
    : QWidget(parent), m_report(std::move(report)), m_grow(new Tween(0, this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Every tween step repaints, which is what makes the growth visible.
    connect(m_grow, &Tween::valueChanged, this, qOverload<>(&QWidget::update));
    ReportModel* r = m_report.get();
    for (auto signal :
         {&ReportModel::layoutVersionChanged, &ReportModel::collectedChanged, &ReportModel::snapshotsChanged})
        connect(r, signal, this, qOverload<>(&QWidget::update));
    connect(r->source().get(), &Source::accountingChanged, this, qOverload<>(&QWidget::update));
    connect(r->source().get(), &Source::kindChanged, this, qOverload<>(&QWidget::update));
    if (Appearance* appearance = Appearance::current())
        connect(appearance, &Appearance::isDarkChanged, this, qOverload<>(&QWidget::update));
}

HiddenSpaceDonut::~HiddenSpaceDonut() = default;

double HiddenSpaceDonut::grow() const {
    return m_grow->value();
}

void HiddenSpaceDonut::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restarts the growth on each showing, over 0.7 s with ease-out.
    m_grow->animateTo(1, Tween::Eased{0.7, Motion::easeOut()});
}

void HiddenSpaceDonut::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Jumping without animation leaves the ring empty for the next showing.
    m_grow->jumpTo(0);
}

HiddenSpace::Donut HiddenSpaceDonut::geometry() const {
    return HiddenSpace::donut(HiddenSpace::hiddenParts(*m_report), grow(), width(), height());
}

QString HiddenSpaceDonut::centerText() const {
    return QString::fromStdString(ByteSize::string(m_report->hiddenBytes()));
}

QFont HiddenSpaceDonut::centerFont() const {
    const HiddenSpace::Donut d = geometry();
    const QString text = centerText();
    QFont font = AppFont::font(int(std::lround(d.centerFontSize)), QFont::Bold);
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    // Shrinks only when the text overflows; the natural > 0 test keeps an empty text from dividing
    // by zero. E.g. size 40, natural 200 px, room 150 px: factor 0.75, 30 px; with 100 px of room
    // the factor stops at 0.6, 24 px.
    if (natural > d.centerTextWidth && natural > 0) {
        const double factor = std::max(0.6, d.centerTextWidth / natural);
        font.setPixelSize(std::max(1, int(std::floor(d.centerFontSize * factor))));
    }
    return font;
}

void HiddenSpaceDonut::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const HiddenSpace::Donut d = geometry();
    const QPointF centre(width() / 2.0, height() / 2.0);
    // The pen runs along the middle of the band, so with a pen as wide as the thickness the band
    // spans from innerRadius to innerRadius + thickness.
    const double radius = d.innerRadius + d.thickness / 2;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    constexpr double degrees = 180 / std::numbers::pi;
    for (const HiddenSpace::Arc& arc : d.arcs) {
        // Parts with no sweep are skipped, so they draw nothing, not even a cap.
        if (arc.sweep <= 0) continue;
        // Qt's angles turn counter-clockwise on screen; the arcs' turn clockwise (y down), hence the signs.
        QPainterPath path;
        // arcMoveTo starts the path on the circle, so no line is drawn from the box's centre.
        path.arcMoveTo(box, -arc.start * degrees);
        path.arcTo(box, -arc.start * degrees, -arc.sweep * degrees);
        // Flat caps end each arc exactly at its angle, so neighbouring arcs do not overlap.
        QPen pen(HiddenSpace::partColor(arc.shade).toQColor(), d.thickness, Qt::SolidLine, Qt::FlatCap,
                 Qt::MiterJoin);
        painter.strokePath(path, pen);
    }
    const QFont font = centerFont();
    painter.setFont(font);
    painter.setPen(Theme::hiddenSpace.color(dark));
    // The box is the room's width and the inner diameter's height; TextDontClip lets a text still
    // too wide at 0.6 spill out instead of being cut.
    const QRectF textBox(centre.x() - d.centerTextWidth / 2, centre.y() - d.innerRadius, d.centerTextWidth,
                         2 * d.innerRadius);
    painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, centerText());
}

} // namespace hv
