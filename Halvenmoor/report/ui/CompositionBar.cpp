/*
 * Paints the legend's composition bar. setContent stores the segments and total, then eases one
 * Tween toward 1 when the highlighted key is among these segments and toward 0 otherwise. Each
 * paint clips to a capsule, fills the track, and asks CompositionBarGeometry for each piece's span
 * in the current layout direction. It then scales down the opacity of every piece except the
 * bright one by the Tween's value.
 */
#include "report/ui/CompositionBar.h"

#include "look/Appearance.h"
#include "look/Motion.h"
#include "look/Theme.h"
#include "look/Tween.h"
#include "report/CompositionBarGeometry.h"
#include "report/SwatchColor.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace hv {

CompositionBar::CompositionBar(QWidget* parent) : QWidget(parent), m_dim(new Tween(0, this)) {
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Each step of the dimming tween repaints, so the fade is drawn frame by frame.
    connect(m_dim, &Tween::valueChanged, this, qOverload<>(&QWidget::update));
    if (Appearance* appearance = Appearance::current())
        connect(appearance, &Appearance::isDarkChanged, this, qOverload<>(&QWidget::update));
}

CompositionBar::~CompositionBar() = default;

void CompositionBar::setContent(std::vector<SunburstSegment> segments, double total,
                                std::optional<SegmentKey> highlighted) {
    m_segments = std::move(segments);
    m_total = total;
    m_highlighted = highlighted;
    const std::optional<SegmentKey> effective = effectiveHighlight();
    // Only a present key replaces m_lastHighlighted. Clearing the highlight leaves the old key, so
    // paintEvent keeps that piece bright while the dimming eases back to 0.
    if (effective) m_lastHighlighted = effective;
    m_dim->animateTo(effective ? 1.0 : 0.0, Tween::Eased{0.15, Motion::easeOut()});
    update();
}

std::optional<SegmentKey> CompositionBar::effectiveHighlight() const {
    if (!m_highlighted) return std::nullopt;
    const bool present = std::any_of(m_segments.begin(), m_segments.end(),
                                     [&](const SunburstSegment& s) { return s.key == *m_highlighted; });
    return present ? m_highlighted : std::nullopt;
}

double CompositionBar::dimming() const {
    return m_dim->value();
}

void CompositionBar::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath capsule;
    // A radius of half the height (4 for the fixed 8 px) gives fully round ends.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.setClipPath(capsule);
    painter.fillRect(bounds, Theme::track.color(dark));

    std::vector<uint64_t> sizes;
    sizes.reserve(m_segments.size());
    for (const SunburstSegment& s : m_segments)
        sizes.push_back(s.size);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // While easing out, the segment that was highlighted stays the bright one.
    const std::optional<SegmentKey> bright = effectiveHighlight() ? effectiveHighlight() : m_lastHighlighted;
    // At full dimming the other pieces keep 1 - 0.55 = 0.45 of their opacity; halfway through,
    // they keep 0.725.
    const double dimmed = 1 - 0.55 * m_dim->value();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const CompositionBarGeometry::Piece& piece :
         CompositionBarGeometry::pieces(sizes, m_total, bounds.width(), rtl)) {
        // piece.index points back into m_segments, because sizes was filled in the same order.
        const SunburstSegment& s = m_segments[piece.index];
        const double opacity = bright && s.key != *bright ? dimmed : 1.0;
        painter.fillRect(QRectF(piece.left, 0, piece.width, bounds.height()),
                         swatchColor(s).resolved(dark).withOpacityScaled(opacity).toQColor());
    }
}

} // namespace hv
