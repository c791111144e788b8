/*
 * Shows scan progress as a track with a striped band. share turns a progress value into the band's
 * fraction of the width, and a Tween holds that fraction and repaints on each step. paintEvent
 * hands the current width and the stripe phase to the static paintBar, so other code can draw the
 * same bar. The phase comes from the shared frame clock. The bar subscribes to that clock while
 * shown and unsubscribes when hidden.
 */
#include "kit/ScanningBar.h"

#include "kit/BarTrack.h"
#include "look/Appearance.h"
#include "look/BarGeometry.h"
#include "look/ContinuousRect.h"
#include "look/FrameTicker.h"
#include "look/Motion.h"
#include "look/StripeTile.h"
#include "look/Theme.h"
#include "look/Tween.h"

#include <QPaintDevice>
#include <QPainter>

namespace {
double share(std::optional<double> progress) {
    // With a width of 1.0 the result is a fraction. bandWidth multiplies it by the live width, so
    // a resize needs no new animation: a 200-px bar at 0.5 draws 100 px.
    return BarGeometry::scanningBandWidth(1.0, progress);
}
} // namespace

ScanningBar::ScanningBar(std::optional<double> progress, QWidget* parent)
    : QWidget(parent), m_progress(progress), m_band(new Tween(share(progress), this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(BarGeometry::kHeight));
    connect(m_band, &Tween::valueChanged, this, qOverload<>(&QWidget::update));
}

ScanningBar::~ScanningBar() = default;

void ScanningBar::setProgress(std::optional<double> progress) {
    m_progress = progress;
    // The stored progress changes at once, while the drawn band moves linearly over 0.25 s.
    m_band->animateTo(share(progress), Tween::Eased{0.25, Motion::linear()});
}

double ScanningBar::bandWidth() const {
    return width() * m_band->value();
}

void ScanningBar::paintBar(QPainter& painter, const QRectF& rect, double bandWidth, double phase,
                           bool isDark) {
    BarTrack::paint(painter, rect, isDark);
    // The negated test also skips NaN and negative widths, leaving only the track.
    if (!(bandWidth > 0)) return;
    // Without a paint device the stripe tile is built at ratio 1.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF band(rect.left(), rect.top(), bandWidth, rect.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Translating to the band's origin makes the stripe tile start at the band's left edge, and
    // the capsule path is drawn at zero.
    painter.translate(band.topLeft());
    painter.setPen(Qt::NoPen);
    painter.setBrush(StripeTile::brush(phase, band.height(), Theme::accent.color(isDark), dpr));
    painter.drawPath(ContinuousRect::capsule(QRectF(0, 0, band.width(), band.height())));
    painter.restore();
}

void ScanningBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double phase = BarGeometry::stripePhase(FrameTicker::shared().now());
    paintBar(painter, QRectF(0, 0, width(), BarGeometry::kHeight), bandWidth(), phase,
             Appearance::currentIsDark());
}

void ScanningBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The frame time is ignored here; paintEvent reads the clock's now itself.
    FrameTicker::shared().subscribe(this, [this](double) { update(); });
}

void ScanningBar::hideEvent(QHideEvent* event) {
    // Unsubscribing first stops the per-frame updates for a bar that is no longer seen.
    FrameTicker::shared().unsubscribe(this);
    QWidget::hideEvent(event);
}
