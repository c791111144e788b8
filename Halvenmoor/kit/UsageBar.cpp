/*
 * Draws a usage bar whose painted fraction is animated by a Tween. m_fraction holds the target as
 * soon as it is set, while m_shown carries the value being drawn and asks for a repaint each time
 * it changes. paintBar is static, so the same bar can be painted without a widget; paintEvent
 * passes it the animated value and the current appearance.
 */
#include "kit/UsageBar.h"

#include "kit/BarTrack.h"
#include "look/Appearance.h"
#include "look/BarGeometry.h"
#include "look/ContinuousRect.h"
#include "look/Motion.h"
#include "look/Tween.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
double limited(double f) {
    return std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
}
} // namespace

UsageBar::UsageBar(double fraction, UsageSeverity severity, QWidget* parent)
    : QWidget(parent), m_fraction(limited(fraction)), m_severity(severity),
      m_shown(new Tween(m_fraction, this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(BarGeometry::kHeight));
    // qOverload selects the no-argument update(), because QWidget::update is overloaded.
    connect(m_shown, &Tween::valueChanged, this, qOverload<>(&QWidget::update));
}

UsageBar::~UsageBar() = default;

void UsageBar::setFraction(double fraction) {
    const double f = limited(fraction);
    // The comparison is made after limiting, so setting 1.5 while already at 1 starts no
    // animation.
    if (f == m_fraction) return;
    m_fraction = f;
    m_shown->animateTo(f, Tween::Eased{0.4, Motion::easeOut()});
}

void UsageBar::setSeverity(UsageSeverity severity) {
    if (severity == m_severity) return;
    m_severity = severity;
    // A severity change repaints at once, without an animation.
    update();
}

double UsageBar::fillWidth() const {
    return BarGeometry::usageFillWidth(width(), m_shown->value());
}

void UsageBar::paintBar(QPainter& painter, const QRectF& rect, double fraction, UsageSeverity severity,
                        bool isDark) {
    BarTrack::paint(painter, rect, isDark);
    // The fill is never narrower than kHeight: at fraction 0 a 6 × 6 capsule is still drawn.
    const double w = BarGeometry::usageFillWidth(rect.width(), fraction);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ContinuousRect::capsule(QRectF(rect.left(), rect.top(), w, rect.height())),
                     usageColor(severity).color(isDark));
    painter.restore();
}

void UsageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Paints at kHeight rather than height(); the constructor fixes the widget's height to that
    // same value.
    paintBar(painter, QRectF(0, 0, width(), BarGeometry::kHeight), m_shown->value(), m_severity,
             Appearance::currentIsDark());
}
