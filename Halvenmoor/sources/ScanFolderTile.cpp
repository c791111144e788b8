/*
 * Paints the add-folder tile: a dashed ring with a folder-plus symbol near the top, the title
 * under it, and a focus ring around the whole tile. On each repaint the HoverFade's level blends
 * the ring and text colours from their resting shades toward brighter ones, so the tile brightens
 * as the pointer enters.
 */
#include "sources/ScanFolderTile.h"

#include "kit/FocusRing.h"
#include "kit/HoverFade.h"
#include "kit/PaintedSymbols.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/Theme.h"

#include <QPainter>

namespace hv {

namespace {

// Each channel, alpha included, moves linearly from a to b: t = 0 gives a and t = 1 gives b. For
// example, red 0.2 toward 0.6 at t = 0.5 gives 0.4.
QColor mixed(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

ScanFolderTile::ScanFolderTile(QWidget* parent)
    : QAbstractButton(parent), m_hover(new HoverFade(this, 0.15)) {
    setText(tr("Scan a folder…", "Sources page: the tile that adds a folder"));
    // An ignored horizontal policy lets the row give the tile whatever width it has, and the title
    // is elided to fit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    // Tab reaches it; a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void ScanFolderTile::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    const double t = m_hover->level();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor accent = Theme::accent.color(dark);
    accent.setAlphaF(0.8f);
    const QColor ringColor = mixed(Theme::tertiaryText.color(dark), accent, t);
    const QColor fg = mixed(Theme::secondaryText.color(dark), Theme::primaryText.color(dark), t);
    // A 132 px circle, centred horizontally and 14 px below the top. On a 230 px wide tile it
    // spans x 49 to 181.
    const QRectF circle(width() / 2.0 - 66, 14, 132, 132);
    QPen dashed(ringColor, 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt counts dashes in line widths: 4 px on, 4 px off.
    dashed.setDashPattern({4 / 1.5, 4 / 1.5});
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    // The ellipse is inset by half the 1.5 px pen so the stroke stays inside the circle's rect.
    painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
    // The 30 px symbol box starts 15 px left of the centre and 14 px above it, so it sits one
    // pixel below the exact centre.
    const QRectF symbol(circle.center().x() - 15, circle.center().y() - 14, 30, 30);
    PaintedSymbols::paintFolderPlus(painter, symbol, fg, Theme::background.color(dark));
    painter.setPen(fg);
    const QFont font = AppFont::font(16, QFont::Bold);
    painter.setFont(font);
    const QFontMetricsF fm(font);
    // The title box starts 18 px under the circle, spans the full width and is one line tall. A
    // long title is cut at the right with an ellipsis.
    painter.drawText(QRectF(0, circle.bottom() + 18, width(), fm.height()),
                     Qt::AlignHCenter | Qt::TextSingleLine, fm.elidedText(text(), Qt::ElideRight, width()));
    // Round the tile, as a hovered source tile is filled.
    FocusRing::paintIfShown(*this, painter, QRectF(rect()).adjusted(6, 0, -6, 0), 20);
}

} // namespace hv
