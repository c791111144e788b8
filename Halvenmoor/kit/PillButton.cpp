/*
 * Draws a raised capsule action button with a centred label, optionally preceded by a glyph. The
 * size hint adds up the text advance, the glyph and its gap, the style's padding and the shadow
 * margins. capsuleRect removes those margins again, and paintEvent fills that rect through
 * RaisedCapsule before drawing the glyph, the text and the focus ring. The fill blends the normal
 * and hovered style fills by the HoverFade level, and a pressed button skips the blend. Each
 * setter stores its value, then calls updateGeometry and update so layout and paint follow.
 */
#include "kit/PillButton.h"

#include "kit/FocusRing.h"
#include "kit/HoverFade.h"
#include "kit/RaisedCapsule.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/ContinuousRect.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {
constexpr qreal kGlyphSize = 14;
constexpr qreal kGlyphGap = 6;
QFont labelFont() {
    return AppFont::font(13, QFont::DemiBold);
}
} // namespace

PillButton::PillButton(const QString& text, PillButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), m_style(std::move(style)), m_labelFont(labelFont()),
      m_hover(new HoverFade(this)) {
    setText(text);
    setFont(m_labelFont);
    setAttribute(Qt::WA_Hover);
    // Tab reaches it; a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

PillButton::~PillButton() = default;

void PillButton::setStyle(const PillButtonStyle& style) {
    m_style = style;
    updateGeometry();
    update();
}

void PillButton::setLabelFont(const QFont& font) {
    m_labelFont = font;
    setFont(font);
    updateGeometry();
    update();
}

void PillButton::setGlyph(std::optional<Glyph> glyph) {
    m_glyph = glyph;
    updateGeometry();
    update();
}

QSize PillButton::sizeHint() const {
    const QFontMetricsF metrics(m_labelFont);
    qreal label = metrics.horizontalAdvance(text());
    // The gap is only added when text follows the glyph. For a 30-px advance this gives 30 + 14 +
    // 6 = 50, and a glyph alone gives 14.
    if (m_glyph) label += kGlyphSize + (text().isEmpty() ? 0 : kGlyphGap);
    const QMargins m = RaisedCapsule::shadowMargins();
    // Rounding up before the int cast keeps a fractional advance from losing its last pixel. With
    // padding 12 and label 50.3, the width is ceil(74.3) = 75.
    const qreal width = std::ceil(label + 2 * m_style.horizontalPadding);
    return {int(width) + m.left() + m.right(), int(std::ceil(m_style.height)) + m.top() + m.bottom()};
}

QRectF PillButton::capsuleRect() const {
    const QMargins m = RaisedCapsule::shadowMargins();
    const QRectF inner = QRectF(rect()).marginsRemoved(QMarginsF(m));
    // The capsule keeps the style's height, centred in whatever height the layout gives.
    const qreal h = std::min<qreal>(m_style.height, inner.height());
    // With an inner height of 40 and a style height of 30, the capsule starts 5 px below the inner
    // top.
    return {inner.left(), inner.top() + (inner.height() - h) / 2, inner.width(), h};
}

SrgbColor PillButton::currentFill(bool isDark) const {
    // This is the state with the middle flag cleared. The hovered variant below sets only that
    // flag.
    const PillButtonStyle::State base{isDown(), false, isEnabled()};
    // While pressed, the pressed fill shows at once and ignores any hover fade in progress.
    if (isDown()) return m_style.fill(base).resolved(isDark);
    const SrgbColor normal = m_style.fill(base).resolved(isDark);
    const SrgbColor hovered = m_style.fill({false, true, isEnabled()}).resolved(isDark);
    // The blend follows the hover fade's level, so the hovered fill is reached only as the fade
    // rises.
    return normal.mixed(hovered, m_hover->level());
}

void PillButton::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    const QRectF capsule = capsuleRect();
    RaisedCapsule::paint(painter, capsule, currentFill(dark), dark);

    // Only the label fades when disabled.
    painter.setOpacity(PillButtonStyle::labelOpacity(isEnabled()));
    const QColor labelColor = m_style.labelColor().color(dark);
    const QFontMetricsF metrics(m_labelFont);
    const qreal textWidth = metrics.horizontalAdvance(text());
    // This matches the width sizeHint measures, so the glyph and text are centred as one group.
    const qreal total = textWidth + (m_glyph ? kGlyphSize + (text().isEmpty() ? 0 : kGlyphGap) : 0);
    qreal x = capsule.center().x() - total / 2;
    if (m_glyph) {
        Glyphs::paint(painter, *m_glyph,
                      QRectF(x, capsule.center().y() - kGlyphSize / 2, kGlyphSize, kGlyphSize), labelColor);
        // The gap is added even with empty text, which is harmless because the text drawn next is
        // empty.
        x += kGlyphSize + kGlyphGap;
    }
    painter.setFont(m_labelFont);
    painter.setPen(labelColor);
    // The text box spans the capsule's full height so that AlignVCenter centres it vertically, and
    // it is one pixel wider than the measured advance.
    painter.drawText(QRectF(x, capsule.top(), textWidth + 1, capsule.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
    if (FocusRing::isShown(*this)) {
        // Along the capsule's edge in green; on a tint where the green does not show, in the label's colour,
        // which does by design, a little inside the edge so that the tint frames it.
        const bool green = FocusRing::showsOver(currentFill(dark), dark);
        // A stroke centred half its width inside the edge stays within the capsule. The
        // label-coloured ring sits a further 1.5 px in.
        const double inset = green ? FocusRing::width / 2 : 1.5 + FocusRing::width / 2;
        FocusRing::paint(painter, ContinuousRect::capsule(capsule.adjusted(inset, inset, -inset, -inset)),
                         green ? FocusRing::color(dark) : labelColor);
    }
}

void PillButton::changeEvent(QEvent* event) {
    // The fill lookup and the label opacity both read isEnabled, so enabling or disabling needs a
    // repaint.
    if (event->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(event);
}

bool PillButton::hitButton(const QPoint& pos) const {
    // Presses in the shadow margins or outside the rounded ends do not count as clicks.
    return ContinuousRect::capsule(capsuleRect()).contains(pos);
}
