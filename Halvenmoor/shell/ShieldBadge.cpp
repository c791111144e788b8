/*
 * A fixed-size widget painting a shield filled in the accent colour with a tick when granted, or
 * in the warning colour with an exclamation mark otherwise, both marks stroked in the on-accent
 * colour. The outline comes from the static `shieldPath`, which SettingsTabIcons also uses for its
 * access icon. `setGranted` only repaints when the flag actually changes.
 */
#include "shell/ShieldBadge.h"

#include "look/Appearance.h"
#include "look/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace hv {

ShieldBadge::ShieldBadge(bool granted, QWidget* parent) : QWidget(parent), m_granted(granted) {
    // Fixed to the 30 by 34 size hint, so no layout stretches or squeezes the badge.
    setFixedSize(sizeHint());
}

void ShieldBadge::setGranted(bool granted) {
    // Same value: no repaint.
    if (m_granted == granted) return;
    m_granted = granted;
    update();
}

// Four cubic segments run clockwise from the top centre: the right shoulder, down to the bottom
// point, up to the left shoulder and back. The shoulders lie at 14% of the height; for the badge's
// 28 by 32 box that is 4.48 px below the top.
QPainterPath ShieldBadge::shieldPath(const QRectF& r) {
    // Flat top with rounded shoulders, sides curving into a point at the bottom.
    QPainterPath shield;
    const double cx = r.center().x();
    shield.moveTo(cx, r.top());
    shield.cubicTo(cx + r.width() * 0.25, r.top() + r.height() * 0.08, r.right() - 2,
                   r.top() + r.height() * 0.1, r.right(), r.top() + r.height() * 0.14);
    shield.cubicTo(r.right(), r.top() + r.height() * 0.62, cx + r.width() * 0.2,
                   r.bottom() - r.height() * 0.08, cx, r.bottom());
    shield.cubicTo(cx - r.width() * 0.2, r.bottom() - r.height() * 0.08, r.left(),
                   r.top() + r.height() * 0.62, r.left(), r.top() + r.height() * 0.14);
    shield.cubicTo(r.left() + 2, r.top() + r.height() * 0.1, cx - r.width() * 0.25,
                   r.top() + r.height() * 0.08, cx, r.top());
    return shield;
}

void ShieldBadge::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by 1 px on every side, so the antialiased edge stays inside the widget; this gives a
    // 28 by 32 box.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QPainterPath shield = shieldPath(r);
    const double cx = r.center().x();
    p.fillPath(shield, (m_granted ? Theme::accent : Theme::warning).color(dark));

    // Round caps make the `drawPoint` below a round dot about as wide as the pen.
    QPen pen(Theme::onAccent.color(dark), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const double w = r.width();
    const double h = r.height();
    if (m_granted) {
        QPainterPath tick;
        // In the 28 by 32 box the tick runs from (8.4, 15.36) down to (12.6, 19.84), then up to
        // (20.16, 10.88), relative to the top left.
        tick.moveTo(r.left() + w * 0.3, r.top() + h * 0.48);
        tick.lineTo(r.left() + w * 0.45, r.top() + h * 0.62);
        tick.lineTo(r.left() + w * 0.72, r.top() + h * 0.34);
        p.drawPath(tick);
    } else {
        // The bar spans 26% to 52% of the height; the dot sits alone at 68%.
        p.drawLine(QPointF(cx, r.top() + h * 0.26), QPointF(cx, r.top() + h * 0.52));
        p.drawPoint(QPointF(cx, r.top() + h * 0.68));
    }
}

} // namespace hv
