/*
 * Draws one segment of the split button: a capsule segment filled with the neutral control fills,
 * showing either a glyph or its text. The segment's rounded ends come from drawnEdges, which
 * mirrors them in right-to-left layouts. Fill, focus ring and hit test all use that same shape.
 * The fill blends the normal and hovered fills by the HoverFade level, with the pressed fill shown
 * directly. The size hint measures the glyph or the text, adds padding on both sides, and takes at
 * least the minimum width.
 */
#include "kit/SegmentButton.h"

#include "kit/FocusRing.h"
#include "kit/HoverFade.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/CapsuleSegmentShape.h"
#include "look/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {
constexpr int kHeight = 30;
QFont labelFont() {
    return AppFont::font(13, QFont::DemiBold);
}
} // namespace

SegmentButton::SegmentButton(SegmentEdges edges, QWidget* parent)
    : QAbstractButton(parent), m_edges(edges), m_hover(new HoverFade(this)) {
    setFont(labelFont());
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

SegmentButton::~SegmentButton() = default;

void SegmentButton::setGlyph(std::optional<Glyph> glyph, qreal size, qreal strokeWidth) {
    m_glyph = glyph;
    m_glyphSize = size;
    m_glyphStroke = strokeWidth;
    updateGeometry();
    update();
}

void SegmentButton::setTextPadding(qreal padding) {
    m_padding = padding;
    // Padding only affects the size. Paint centres the label in whatever rect the layout gives, so
    // no repaint is requested.
    updateGeometry();
}

void SegmentButton::setMinimumTextWidth(qreal width) {
    m_minWidth = width;
    updateGeometry();
}

QSize SegmentButton::sizeHint() const {
    // A glyph replaces the text in the measure. Text with advance 40 and padding 12 gives 64, and
    // a minimum width of 80 lifts it to 80.
    const qreal label = m_glyph ? m_glyphSize : QFontMetricsF(labelFont()).horizontalAdvance(text());
    return {int(std::ceil(std::max(label + 2 * m_padding, m_minWidth))), kHeight};
}

SegmentEdges SegmentButton::drawnEdges() const {
    // The row of a split button is mirrored in a right-to-left layout; its outer ends stay the rounded ones.
    return m_edges.onScreen(isRightToLeft());
}

SrgbColor SegmentButton::currentFill(bool isDark) const {
    // The pressed fill shows at once, without the hover blend.
    if (isDown()) return SegmentStyle::fill(true, false).resolved(isDark);
    const SrgbColor normal = SegmentStyle::fill(false, false).resolved(isDark);
    return normal.mixed(SegmentStyle::fill(false, true).resolved(isDark), m_hover->level());
}

void SegmentButton::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill takes the widget's full rect with no shadow margin, because the split button
    // reserves that room around both segments.
    painter.fillPath(CapsuleSegmentShape{drawnEdges()}.path(QRectF(rect())), currentFill(dark).toQColor());
    const QColor label = Theme::primaryText.color(dark);
    if (m_glyph) {
        const QRectF r(0, 0, m_glyphSize, m_glyphSize);
        // This moves the glyph box so its centre lies on the widget's centre.
        Glyphs::paint(painter, *m_glyph, r.translated(QRectF(rect()).center() - r.center()), label,
                      m_glyphStroke);
    } else {
        painter.setFont(labelFont());
        painter.setPen(label);
        painter.drawText(QRectF(rect()), Qt::AlignCenter, text());
    }
    if (FocusRing::isShown(*this)) {
        // Half the ring's width inset keeps the stroke inside the segment's edge.
        const double inset = FocusRing::width / 2;
        FocusRing::paint(painter,
                         CapsuleSegmentShape{drawnEdges()}.path(QRectF(rect()).adjusted(inset, inset, -inset, -inset)),
                         dark);
    }
}

bool SegmentButton::hitButton(const QPoint& pos) const {
    // The hit test uses the same shape as the fill, so a click past a rounded end misses.
    return CapsuleSegmentShape{drawnEdges()}.path(QRectF(rect())).contains(pos);
}
