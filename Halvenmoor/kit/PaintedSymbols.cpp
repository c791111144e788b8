/*
 * Paints symbols as shapes proportional to the rectangle's width, so one drawing serves every
 * size. The folder badge reuses the Folder glyph and overlays a plus in a circle, the grid draws
 * four rounded cells, and the list draws three bullet-and-line rows. Each function saves and
 * restores the painter around its own settings.
 */
#include "kit/PaintedSymbols.h"

#include "kit/Glyph.h"

#include <QPainter>
#include <QPainterPath>

namespace PaintedSymbols {

void paintFolderPlus(QPainter& painter, const QRectF& rect, const QColor& color, const QColor& behind) {
    // Only the width sets the scale, so the sizes assume a square rect. At s = 16 the folder fills
    // 13.76 px from the top left and the badge has radius 3.84 centred at (12.16, 11.84).
    const double s = rect.width();
    Glyphs::paint(painter, Glyph::Folder, QRectF(rect.topLeft(), QSizeF(s * 0.86, s * 0.86)), color);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = s * 0.24;
    const QPointF c(rect.left() + s * 0.76, rect.top() + s * 0.74);
    // A ring of the background keeps the badge apart from the folder's outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(behind);
    // The ring is the outer 0.06 × s of a disc drawn first in `behind`, 0.96 px wide at s = 16,
    // under the coloured badge.
    painter.drawEllipse(c, r + s * 0.06, r + s * 0.06);
    painter.setBrush(color);
    painter.drawEllipse(c, r, r);
    // Each arm of the plus reaches 0.55 of the badge radius from its centre, 2.1 px at s = 16; its
    // stroke is at least 1.2 px thick.
    const double a = r * 0.55;
    painter.setPen(QPen(behind, std::max(1.2, s * 0.07), Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(c.x() - a, c.y()), QPointF(c.x() + a, c.y()));
    painter.drawLine(QPointF(c.x(), c.y() - a), QPointF(c.x(), c.y() + a));
    painter.restore();
}

void paintGrid(QPainter& painter, const QRectF& rect, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = rect.width();
    // Two cells and one gap span 0.9 of the width: at s = 16, cells of 6.08 and a gap of 2.24
    // leave 0.8 on each side.
    const double cell = s * 0.38;
    const double gap = s * 0.14;
    const double x0 = rect.left() + (s - 2 * cell - gap) / 2;
    const double y0 = rect.top() + (rect.height() - 2 * cell - gap) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            painter.drawRoundedRect(QRectF(x0 + j * (cell + gap), y0 + i * (cell + gap), cell, cell), 1.2,
                                    1.2);
    painter.restore();
}

void paintList(QPainter& painter, const QRectF& rect, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = rect.width();
    // The rows sit one step above the centre, at the centre and one step below: 5.12 px apart at s
    // = 16.
    const double step = s * 0.32;
    const double y0 = rect.center().y() - step;
    painter.setBrush(color);
    for (int i = 0; i < 3; ++i) {
        const double y = y0 + i * step;
        // The pen is reset on each pass because the line pen set below would otherwise outline the
        // next bullet.
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(rect.left() + s * 0.12, y), s * 0.08, s * 0.08);
        painter.setPen(QPen(color, s * 0.12, Qt::SolidLine, Qt::RoundCap));
        // At s = 16 each line runs from 5.44 px past the left edge to 0.96 px short of the right,
        // with round caps 1.92 px thick.
        painter.drawLine(QPointF(rect.left() + s * 0.34, y), QPointF(rect.right() - s * 0.06, y));
    }
    painter.restore();
}

} // namespace PaintedSymbols
