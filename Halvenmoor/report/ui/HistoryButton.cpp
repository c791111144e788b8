/*
 * Paints a history button: a hover capsule while hovered and enabled, then the glyph centred in
 * the fixed rectangle, then the focus ring when shown. The glyph's colour comes from glyphColor,
 * which reads enabled before pressed. Hover comes from a HoverFade made with 0, and enabling or
 * disabling repaints so the colour follows.
 */
#include "report/ui/HistoryButton.h"

#include "kit/FocusRing.h"
#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/Theme.h"

#include <QEvent>
#include <QPainter>

namespace hv {

namespace {
// A 14-px semibold chevron: the 16-unit glyph drawn at 16 px with a bold stroke is 10 px tall.
constexpr qreal kGlyphSize = 16;
constexpr qreal kGlyphStroke = 2;
} // namespace

HistoryButton::HistoryButton(Glyph glyph, QWidget* parent) : QAbstractButton(parent), m_glyph(glyph) {
    m_hover = new HoverFade(this, 0);
    setAttribute(Qt::WA_Hover);
    // Tab reaches it; a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Fixed size, so layouts never stretch the click area.
    setFixedSize(kWidth, kHeight);
}

void HistoryButton::setGlyph(Glyph glyph) {
    // An unchanged glyph skips the repaint.
    if (glyph == m_glyph) return;
    m_glyph = glyph;
    update();
}

QColor HistoryButton::glyphColor(bool enabled, bool pressed, bool isDark) {
    if (!enabled) return Theme::tertiaryText.color(isDark);
    QColor c = Theme::primaryText.color(isDark);
    // Pressed keeps the colour but at 60% of its alpha.
    if (pressed) c.setAlphaF(c.alphaF() * 0.6f);
    return c;
}

void HistoryButton::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    // Hover on a disabled button paints no capsule.
    if (m_hover->isHovered() && isEnabled()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ContinuousRect::capsule(QRectF(rect())), Theme::hoverFill.color(dark));
    }
    const QRectF glyph(0, 0, kGlyphSize, kGlyphSize);
    // The 16-px square is moved onto the button's centre: in 34 × 30 its corner lands at (9, 7).
    Glyphs::paint(painter, m_glyph, glyph.translated(QRectF(rect()).center() - glyph.center()),
                  glyphColor(isEnabled(), isDown(), dark), kGlyphStroke);
    // A radius of half the height makes the ring follow the capsule's shape.
    FocusRing::paintIfShown(*this, painter, QRectF(rect()), height() / 2.0);
}

void HistoryButton::changeEvent(QEvent* event) {
    // Repaints so the glyph switches to or from the tertiary colour.
    if (event->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(event);
}

} // namespace hv
