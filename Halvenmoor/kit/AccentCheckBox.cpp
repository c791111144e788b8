/*
 * Paints the check box as a rounded box alone, choosing its fill from the checked state and
 * resolving colours from the current appearance at every paint.
 */
#include "kit/AccentCheckBox.h"

#include "kit/Glyph.h"
#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/Theme.h"

#include <QPainter>

AccentCheckBox::AccentCheckBox(QWidget* parent) : QCheckBox(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The ring shows for keyboard focus only.
    setFocusPolicy(Qt::TabFocus);
}

QColor AccentCheckBox::currentFill(bool isDark) const {
    return (isChecked() ? Theme::accent : Theme::controlFill).color(isDark);
}

// The whole widget is the hit area, since no title text is drawn.
bool AccentCheckBox::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void AccentCheckBox::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity covers everything drawn after it, the focus ring included.
    if (!isEnabled()) painter.setOpacity(0.45);
    // The 1.5 px inset (box 1.5..14.5 of 16) leaves room for the focus ring, which is drawn 1 px
    // outside the box with a 1.5 px pen.
    const QRectF box = QRectF(0, 0, side, side).adjusted(1.5, 1.5, -1.5, -1.5);
    const QPainterPath shape = ContinuousRect::path(box, 3.5);
    painter.fillPath(shape, currentFill(dark));
    if (isChecked()) {
        Glyphs::paint(painter, Glyph::Checkmark, box.adjusted(1.5, 1.5, -1.5, -1.5),
                      Theme::onAccent.color(dark), 2);
    } else {
        painter.strokePath(shape, QPen(Theme::segmentDivider.color(dark), 1));
    }
    // The ring is dropped while the box is held down.
    if (hasFocus() && !isDown()) {
        QColor ring = Theme::accent.color(dark);
        ring.setAlphaF(0.5f);
        painter.strokePath(ContinuousRect::path(box.adjusted(-1, -1, 1, 1), 4.5), QPen(ring, 1.5));
    }
}
