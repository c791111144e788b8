/*
 * Builds the two Settings tab icons as painted icons whose lambdas receive the painter, the box
 * and the selected flag. Each drawing is scaled by a unit `u` of one sixteenth of the box width,
 * so the same shapes serve any icon size. The colour is looked up by `ink` inside the lambda, so
 * it follows whichever appearance is current when PaintedIcon runs the drawing. The access icon
 * reuses ShieldBadge's shield outline.
 */
#include "shell/SettingsTabIcons.h"

#include "kit/PaintedIcon.h"
#include "look/Appearance.h"
#include "look/Theme.h"
#include "shell/ShieldBadge.h"

#include <QPainter>
#include <QPainterPath>

namespace hv::SettingsTabIcons {

namespace {

// Accent for the selected tab, secondary text otherwise, each resolved for the current dark or
// light appearance.
QColor ink(bool selected) {
    return (selected ? Theme::accent : Theme::secondaryText).color(Appearance::currentIsDark());
}

} // namespace

QIcon general() {
    return PaintedIcon::make([](QPainter& p, const QRectF& box, bool selected) {
        // With a 32 px box u is 2, so each switch track below is 26 by 10 px with ends rounded at
        // radius 5.
        const qreal u = box.width() / 16;
        const QColor color = ink(selected);
        p.setPen(QPen(color, 1.3 * u));
        p.setBrush(Qt::NoBrush);
        // Upper switch on (knob at the end), lower switch off (knob at the start).
        const QRectF upper(box.left() + 1.5 * u, box.top() + 2 * u, 13 * u, 5 * u);
        // The second track sits 7u lower, spanning 9u to 14u of the 16u box.
        const QRectF lower = upper.translated(0, 7 * u);
        p.drawRoundedRect(upper, 2.5 * u, 2.5 * u);
        p.drawRoundedRect(lower, 2.5 * u, 2.5 * u);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const qreal knob = 3.4 * u;
        // Knob centres sit 2.5u in from a track end, the same as the corner radius, so each knob
        // is centred in the rounded end.
        p.drawEllipse(QPointF(upper.right() - 2.5 * u, upper.center().y()), knob / 2, knob / 2);
        p.drawEllipse(QPointF(lower.left() + 2.5 * u, lower.center().y()), knob / 2, knob / 2);
    });
}

QIcon access() {
    return PaintedIcon::make([](QPainter& p, const QRectF& box, bool selected) {
        const qreal u = box.width() / 16;
        const QColor color = ink(selected);
        // 12u by 14u, leaving 2u at each side and 1u above and below, so the shield is centred in
        // the box.
        const QRectF shieldBox(box.left() + 2 * u, box.top() + 1 * u, 12 * u, 14 * u);
        p.setPen(QPen(color, 1.3 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ShieldBadge::shieldPath(shieldBox));
        // The padlock: a solid body under an open-ended shackle.
        const QRectF body(box.left() + 5.6 * u, box.top() + 7.2 * u, 4.8 * u, 3.8 * u);
        p.setPen(QPen(color, 1.1 * u));
        // Qt arc angles are in sixteenths of a degree, so 0 to 180 * 16 draws the upper half of
        // the ellipse; its ends lie 0.4u above the body's top.
        p.drawArc(QRectF(body.center().x() - 1.6 * u, body.top() - 2.6 * u, 3.2 * u, 4.4 * u), 0, 180 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // The body is filled last with no pen, over the lower part of the shield outline.
        p.drawRoundedRect(body, 0.8 * u, 0.8 * u);
    });
}

} // namespace hv::SettingsTabIcons
