/*
 * Paints the symbol at the root of the path bar in a 15 px square centred on the given box.
 * Folders and internal drives use the shared glyph set. External and network drives are drawn here
 * on a 16-unit grid scaled to the square, so one unit is r.width()/16. The painter's state is
 * saved and restored around each symbol.
 */
#include "report/ui/PathSymbols.h"

#include "kit/Glyph.h"

#include <QPainter>

namespace hv::PathSymbols {

namespace {
constexpr qreal kSize = 15; // the 16-unit glyph grid; its shapes are about 12 px tall at this size
constexpr qreal kStroke = 1.75;

// Two rounded boxes start at grid rows 2.5 and 8.75 and are 4.75 units tall, so together they span
// rows 2.5 to 13.5. Each has a slot line from 2.5 to 5.5 units in and a filled dot 2.4 units from
// its right edge. At 15 px one unit is 0.9375 px, so the pen is about 1.64 px.
void paintRack(QPainter& painter, const QRectF& r, const QColor& color) {
    const qreal unit = r.width() / 16;
    const qreal pen = kStroke * unit;
    painter.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    for (const qreal top : {2.5, 8.75}) {
        const QRectF unitBox(r.left() + 2 * unit, r.top() + top * unit, 12 * unit, 4.75 * unit);
        painter.drawRoundedRect(unitBox, 1.2 * unit, 1.2 * unit);
        painter.drawLine(QPointF(unitBox.left() + 2.5 * unit, unitBox.center().y()),
                         QPointF(unitBox.left() + 5.5 * unit, unitBox.center().y()));
        // The dot is filled without an outline; restore brings back the stroke pen and the empty
        // brush for the next box.
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(unitBox.right() - 2.4 * unit, unitBox.center().y()), 0.75 * unit,
                            0.75 * unit);
        painter.restore();
    }
}

// The disk glyph is raised 2 units. Below it a cable runs down the centre (x = 8) from row 10 to
// row 13.5 and ends in a foot 6 units wide.
void paintExternal(QPainter& painter, const QRectF& r, const QColor& color) {
    const qreal unit = r.width() / 16;
    // The disk sits higher to leave room for its cable.
    Glyphs::paint(painter, Glyph::Disk, r.translated(0, -2 * unit), color, kStroke);
    painter.setPen(QPen(color, kStroke * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal x = r.left() + 8 * unit;
    painter.drawLine(QPointF(x, r.top() + 10 * unit), QPointF(x, r.top() + 13.5 * unit));
    painter.drawLine(QPointF(x - 3 * unit, r.top() + 13.5 * unit),
                     QPointF(x + 3 * unit, r.top() + 13.5 * unit));
}
} // namespace

void paintRootIcon(QPainter& painter, PathBarContent::RootIcon icon, const QRectF& box, const QColor& color) {
    // Antialiasing is set inside save(), so the caller's render hints come back afterwards.
    const QRectF r(box.center().x() - kSize / 2, box.center().y() - kSize / 2, kSize, kSize);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (icon) {
    case PathBarContent::RootIcon::folder:
        Glyphs::paint(painter, Glyph::Folder, r, color, kStroke);
        break;
    case PathBarContent::RootIcon::internalDrive:
        Glyphs::paint(painter, Glyph::Disk, r, color, kStroke);
        break;
    case PathBarContent::RootIcon::externalDrive:
        paintExternal(painter, r, color);
        break;
    case PathBarContent::RootIcon::networkDrive:
        paintRack(painter, r, color);
        break;
    }
    painter.restore();
}

} // namespace hv::PathSymbols
