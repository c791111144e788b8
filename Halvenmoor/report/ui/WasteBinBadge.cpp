/*
 * Paints the Waste bin badge from the report model's deletion phase and collected items, and takes
 * frames only while it animates. picture() picks the drawing: a countdown or deletion in progress
 * wins; otherwise the badge is filled or dashed depending on whether anything is collected. Model
 * signals, show and hide all go through updateTicking, which subscribes to the shared FrameTicker
 * while the badge is visible and counting down or deleting, and unsubscribes otherwise. Each tick
 * only repaints: the countdown ring is computed from the model's elapsed time at every paint, and
 * the spinner from the time since subscribing.
 */
#include "report/ui/WasteBinBadge.h"

#include "kit/Glyph.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/FrameTicker.h"
#include "look/Theme.h"
#include "report/ReportModel.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace {

using Badge = hv::CollectorLook::Badge;

// The filled trash can, in a 16-unit box: lid with its handle, and a body with two slots cut out.
QPainterPath filledTrash(const QRectF& box) {
    // Coordinates are in sixteenths of the box width; in the 18-px symbol box one unit is 1.125
    // px.
    const qreal u = box.width() / 16;
    auto p = [&](qreal x, qreal y) { return box.topLeft() + QPointF(x * u, y * u); };
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRoundedRect(QRectF(p(1.75, 3), p(14.25, 4.75)), 0.6 * u, 0.6 * u);
    path.addRoundedRect(QRectF(p(5.75, 1.25), p(10.25, 3.4)), 0.7 * u, 0.7 * u);
    path.addRoundedRect(QRectF(p(6.9, 2.05), p(9.1, 3.4)), 0.3 * u, 0.3 * u);
    QPainterPath body;
    body.moveTo(p(3, 5.5));
    body.lineTo(p(13, 5.5));
    body.lineTo(p(12.1, 14.1));
    body.quadTo(p(12, 14.75), p(11.35, 14.75));
    body.lineTo(p(4.65, 14.75));
    body.quadTo(p(4, 14.75), p(3.9, 14.1));
    body.closeSubpath();
    QPainterPath cutOuts;
    cutOuts.addRoundedRect(QRectF(p(5.9, 7.25), p(6.9, 12.75)), 0.5 * u, 0.5 * u);
    cutOuts.addRoundedRect(QRectF(p(9.1, 7.25), p(10.1, 12.75)), 0.5 * u, 0.5 * u);
    // The slots are cut from the body alone, and the lid and handle are then joined on.
    return path.united(body.subtracted(cutOuts));
}

} // namespace

WasteBinBadge::WasteBinBadge(hv::ReportModel& report, QWidget* parent) : QWidget(parent), m_report(report) {
    // Fixed at 44 × 44.
    setFixedSize(side, side);
    // Clicks and drags go to the widget below the badge.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Either signal can start or stop the ticking as well as change the drawing.
    const auto changed = [this] {
        updateTicking();
        update();
    };
    connect(&m_report, &hv::ReportModel::deletionPhaseChanged, this, changed);
    connect(&m_report, &hv::ReportModel::collectedChanged, this, changed);
}

WasteBinBadge::~WasteBinBadge() {
    // Unsubscribes, so the ticker's callback never reaches a destroyed badge.
    FrameTicker::shared().unsubscribe(this);
}

void WasteBinBadge::setDropTargeted(bool targeted) {
    if (m_dropTargeted == targeted) return;
    m_dropTargeted = targeted;
    update();
}

Badge WasteBinBadge::picture() const {
    using Case = hv::ReportModel::DeletionPhase::Case;
    // A countdown or deletion in progress comes before whatever the bin holds.
    switch (m_report.deletionPhase().kind()) {
    case Case::countdown:
        return Badge::countdown;
    case Case::deleting:
        return Badge::deleting;
    case Case::idle:
    // Idle and finished both fall through to the contents check.
    case Case::finished:
        break;
    }
    return m_report.collected().empty() ? Badge::dashed : Badge::filled;
}

hv::CollectorLook::Countdown WasteBinBadge::countdown() const {
    return hv::CollectorLook::countdownAt(m_report.countdownElapsed());
}

void WasteBinBadge::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // By now isVisible() is true, so updateTicking can start the frames.
    updateTicking();
}

void WasteBinBadge::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // By now isVisible() is false, so updateTicking stops the frames.
    updateTicking();
}

void WasteBinBadge::updateTicking() {
    const Badge now = picture();
    FrameTicker& ticker = FrameTicker::shared();
    if (isVisible() && (now == Badge::countdown || now == Badge::deleting)) {
        if (!ticker.isSubscribed(this)) {
            // The spinner's phase is measured from here, so each new spin starts from the top.
            m_spinStart = ticker.now();
            ticker.subscribe(this, [this](double) { update(); });
        }
    } else {
        ticker.unsubscribe(this);
    }
}

void WasteBinBadge::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, side, side);
    // An 18-px square centred in the 44-px box, from 13 to 31 on each axis.
    const QRectF symbol(box.center() - QPointF(9, 9), QSizeF(18, 18));
    switch (picture()) {
    case Badge::countdown: {
        const hv::CollectorLook::Countdown c = countdown();
        // Inset by half the 3-px pen, so the stroke stays inside the box.
        const QRectF ring = box.adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setPen(QPen(Theme::track.color(dark), 3, Qt::SolidLine, Qt::FlatCap));
        painter.drawEllipse(ring);
        if (c.remaining > 0) {
            painter.setPen(QPen(Theme::danger.color(dark), 3, Qt::SolidLine, Qt::RoundCap));
            // From the top, clockwise, as long as the time left.
            painter.drawArc(ring, 90 * 16, -int(std::lround(c.remaining * 360 * 16)));
        }
        painter.setPen(Theme::primaryText.color(dark));
        painter.setFont(AppFont::font(18, QFont::Bold));
        painter.drawText(box, Qt::AlignCenter, QString::number(c.digit));
        break;
    }
    case Badge::deleting: {
        const QRectF ring = box.adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setPen(QPen(Theme::track.color(dark), 3));
        painter.drawEllipse(ring);
        // The small indeterminate spinner: a three-quarter arc turning once a second.
        const double turns = m_spinStart < 0 ? 0 : FrameTicker::shared().now() - m_spinStart;
        const int start = int(std::lround(-std::fmod(turns, 1.0) * 360 * 16));
        painter.setPen(QPen(Theme::secondaryText.color(dark), 2, Qt::SolidLine, Qt::RoundCap));
        // A 16-px circle inside the ring, with a three-quarter arc starting at the turning start
        // angle.
        painter.drawArc(QRectF(box.center() - QPointF(8, 8), QSizeF(16, 16)), 90 * 16 + start, -270 * 16);
        break;
    }
    case Badge::filled: {
        QColor fill = Theme::accent.color(dark);
        // The disc is the accent at 14% opacity, ringed by a full-accent 1.5-px outline inset by
        // half its width.
        fill.setAlphaF(0.14f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(box);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::accent.color(dark), 1.5));
        painter.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accent.color(dark));
        painter.drawPath(filledTrash(symbol));
        break;
    }
    case Badge::dashed: {
        QPen pen((m_dropTargeted ? Theme::accent : Theme::tertiaryText).color(dark), 1.5, Qt::CustomDashLine,
                 Qt::FlatCap);
        // Dash lengths are in pen widths.
        pen.setDashPattern({3.5 / 1.5, 3.0 / 1.5});
        painter.setPen(pen);
        painter.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
        // The symbol stays in the accent colour even while the ring is tertiary.
        Glyphs::paint(painter, Glyph::Trash, symbol, Theme::accent.color(dark), 2);
        break;
    }
    }
}
