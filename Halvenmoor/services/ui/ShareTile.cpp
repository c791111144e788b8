/*
 * Draws one share target as a fixed-size clickable tile: a rounded box in the target's colour
 * holding either a text glyph or a painted symbol, with the target's name centred below. The
 * constructor sets up hover tracking and, when the target carries an unavailable reason, disables
 * the tile and puts that reason in its tooltip and accessible description. Each paint reads the
 * current light or dark scheme and the hover state, enlarges the box about its centre while
 * hovered, and picks the name's colour from the same state.
 */
#include "services/ui/ShareTile.h"

#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace hv {

namespace {

// The box is centred in this width, leaving (64 − 44) / 2 = 10 on each side.
constexpr int tileWidth = 64;
constexpr int boxSide = 44;
constexpr int gap = 6;
// With the gap below the box, sizeHint is 44 + 6 + 14 = 64 tall.
constexpr int nameHeight = 14;

// Our stand-ins for the symbol glyphs, drawn in a 20-unit square centred in `box`.
void paintSymbol(QPainter& p, const QString& name, const QRectF& box) {
    const QPointF c = box.center();
    // Builds a rectangle offset from the centre, so r(-9, -6.5, 18, 13) is an 18 × 13 rectangle
    // centred on c.
    const auto r = [&](double x, double y, double w, double h) { return QRectF(c.x() + x, c.y() + y, w, h); };
    QPainterPath path;
    if (name == QLatin1String("ellipsis")) {
        // Three dots of radius 2.2, 7 apart, on the centre line.
        for (const double x : {-7.0, 0.0, 7.0})
            path.addEllipse(QPointF(c.x() + x, c.y()), 2.2, 2.2);
    } else if (name == QLatin1String("envelope.fill")) {
        path.addRoundedRect(r(-9, -6.5, 18, 13), 2, 2);
        // The envelope is filled and its flap line drawn here, then the function returns, so the
        // shared white fill at the end is skipped.
        p.fillPath(path, Qt::white);
        p.setPen(QPen(QColor(0, 0, 0, 90), 1.4));
        p.drawPolyline(
            QPolygonF({QPointF(c.x() - 8, c.y() - 5), c + QPointF(0, 1.5), QPointF(c.x() + 8, c.y() - 5)}));
        return;
    } else if (name == QLatin1String("doc.on.doc.fill")) {
        // The back page sits up and left of the front by 4 each way and is filled translucent, so
        // the opaque front page reads as lying on top.
        path.addRoundedRect(r(-8, -9, 12, 14), 2, 2);
        QPainterPath front;
        front.addRoundedRect(r(-4, -5, 12, 14), 2, 2);
        p.fillPath(path, QColor(255, 255, 255, 170));
        p.fillPath(front, Qt::white);
        return;
    } else if (name == QLatin1String("message.fill")) {
        path.addEllipse(r(-9, -7.5, 18, 14));
        path.moveTo(c + QPointF(-6, 4));
        path.lineTo(c + QPointF(-8, 9));
        path.lineTo(c + QPointF(-1, 6));
        path.closeSubpath();
    } else if (name == QLatin1String("paperplane.fill")) {
        path.moveTo(c + QPointF(-9, -1));
        path.lineTo(c + QPointF(9, -8));
        path.lineTo(c + QPointF(3, 9));
        path.lineTo(c + QPointF(0, 2));
        path.closeSubpath();
    } else { // phone.fill
        path.addRoundedRect(r(-4.5, -8.5, 9, 17), 2.5, 2.5);
    }
    // Winding fill makes overlapping subpaths, such as the bubble and its tail, fill as one shape
    // instead of leaving a hole where they overlap.
    path.setFillRule(Qt::WindingFill);
    p.fillPath(path, Qt::white);
}

} // namespace

ShareTile::ShareTile(ShareTarget target, QWidget* parent)
    : QAbstractButton(parent), m_target(std::move(target)) {
    m_hover = new HoverFade(this, 0);
    setAccessibleName(m_target.name);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // An empty reason means the target is available and the tile stays enabled.
    if (!m_target.unavailableReason.isEmpty()) {
        setEnabled(false);
        setToolTip(m_target.unavailableReason);
        setAccessibleDescription(m_target.unavailableReason);
    }
    // Fixing the size keeps layouts from stretching the tile away from the geometry paintEvent
    // assumes.
    setFixedSize(sizeHint());
}

QSize ShareTile::sizeHint() const {
    return {tileWidth, boxSide + gap + nameHeight};
}

void ShareTile::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity covers everything painted after it, box and name alike.
    if (!isEnabled()) p.setOpacity(0.4);
    // A disabled tile ignores hover, so it neither grows nor brightens its name.
    const bool hovered = m_hover->isHovered() && isEnabled();
    QRectF box((tileWidth - boxSide) / 2.0, 0, boxSide, boxSide);
    // The save and restore confine the hover scale to the box and glyph; the name is drawn after
    // the restore, so it keeps its size.
    p.save();
    if (hovered) {
        p.translate(box.center());
        // Scaling about the centre grows the 44 box to about 46.6, roughly 1.3 on each side.
        p.scale(1.06, 1.06);
        p.translate(-box.center());
    }
    const QPainterPath shape = ContinuousRect::path(box, 12);
    p.fillPath(shape, m_target.color.color(dark));
    p.setPen(QPen(QColor(255, 255, 255, 31), 1));
    // Insetting by half a pixel with the radius reduced by the same amount keeps the 1-wide
    // hairline inside the filled shape's edge.
    p.drawPath(ContinuousRect::path(box.adjusted(0.5, 0.5, -0.5, -0.5), 11.5));
    if (m_target.glyph.kind == ShareTarget::Glyph::Kind::text) {
        QFont font = AppFont::font(19, QFont::Black);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, m_target.glyph.value);
    } else {
        paintSymbol(p, m_target.glyph.value, box);
    }
    p.restore();
    p.setFont(AppFont::font(11, QFont::Normal));
    p.setPen((hovered ? Theme::primaryText : Theme::secondaryText).color(dark));
    p.drawText(QRectF(0, boxSide + gap, tileWidth, nameHeight), Qt::AlignCenter, m_target.name);
}

} // namespace hv
