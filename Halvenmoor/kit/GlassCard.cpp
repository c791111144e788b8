/*
 * Paints a card panel in two layers, a shadow and then a face with a vertical gradient fill and a
 * 1-px gradient border. The static `paint`, `paintShadow` and `paintFace` take every input as an
 * argument, so other views can draw cards without the widget. The widget keeps the radius and the
 * highlight, repaints when either changes, and paints into cardRect(), which leaves the shadow's
 * room around it.
 */
#include "kit/GlassCard.h"

#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/Shadow.h"
#include "look/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

namespace {
// Shared by the margins and the painting, so the room kept for the shadow matches what is drawn.
Shadow cardShadow(bool isDark) {
    return {Theme::shadow.resolved(isDark), 14, 0, 6};
}
} // namespace

GlassCard::GlassCard(qreal radius, bool highlighted, QWidget* parent)
    : QWidget(parent), m_radius(radius), m_highlighted(highlighted) {
    // Content margins equal to the shadow's room put a layout's children on the card, not over the
    // shadow.
    setContentsMargins(shadowMargins());
}

void GlassCard::setRadius(qreal radius) {
    // An unchanged value skips the repaint; the same holds in setHighlighted.
    if (radius == m_radius) return;
    m_radius = radius;
    update();
}

void GlassCard::setHighlighted(bool highlighted) {
    if (highlighted == m_highlighted) return;
    m_highlighted = highlighted;
    update();
}

// Measured from the dark-appearance shadow, so the margins stay the same in both appearances and
// the layout does not move when they switch. Each side is rounded up, so a 13.2-px extent keeps 14
// px.
QMargins GlassCard::shadowMargins() {
    const QMarginsF e = cardShadow(true).extent();
    return {int(std::ceil(e.left())), int(std::ceil(e.top())), int(std::ceil(e.right())),
            int(std::ceil(e.bottom()))};
}

QRect GlassCard::cardRect() const {
    return rect().marginsRemoved(shadowMargins());
}

// The shadow goes first so that the face covers the part of it that lies under the card.
void GlassCard::paint(QPainter& painter, const QRectF& card, qreal radius, bool highlighted, bool isDark) {
    paintShadow(painter, card, radius, isDark);
    paintFace(painter, card, radius, highlighted, isDark);
}

void GlassCard::paintShadow(QPainter& painter, const QRectF& card, qreal radius, bool isDark) {
    if (!card.isEmpty()) cardShadow(isDark).paint(painter, card, radius);
}

void GlassCard::paintFace(QPainter& painter, const QRectF& card, qreal radius, bool highlighted,
                          bool isDark) {
    // An empty rectangle paints nothing, as in paintShadow.
    if (card.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Highlighting lifts the top colour by 0.03 and the bottom by 0.025, and scales the border's
    // top opacity by 1.3.
    const DynamicColor top = highlighted ? adjustedColor(Theme::cardTop, 0.03) : Theme::cardTop;
    const DynamicColor bottom = highlighted ? adjustedColor(Theme::cardBottom, 0.025) : Theme::cardBottom;
    QLinearGradient fill(card.topLeft(), card.bottomLeft());
    fill.setColorAt(0, top.color(isDark));
    fill.setColorAt(1, bottom.color(isDark));
    painter.fillPath(ContinuousRect::path(card, radius), fill);

    // The border lies inside the outline: the path inset by half its width.
    const SrgbColor borderTop =
        Theme::cardBorderTop.resolved(isDark).withOpacityScaled(highlighted ? 1.3 : 1.0);
    QLinearGradient border(card.topLeft(), card.bottomLeft());
    border.setColorAt(0, borderTop.toQColor());
    border.setColorAt(1, Theme::cardBorderBottom.color(isDark));
    QPen pen(QBrush(border), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A 1-px pen centred half a pixel inside the edge fills exactly the card's outermost pixel
    // row; the radius shrinks by the same 0.5 so the border follows the fill's corners, clamped at
    // 0.
    painter.drawPath(
        ContinuousRect::path(card.adjusted(0.5, 0.5, -0.5, -0.5), std::max<qreal>(0, radius - 0.5)));
    painter.restore();
}

void GlassCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, cardRect(), m_radius, m_highlighted, Appearance::currentIsDark());
}
