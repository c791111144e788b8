#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The few symbols the glyph set lacks, painted as paths in a square `rect`; shared by the pages (the report's
// Volumes button draws the sources page's grid).
namespace PaintedSymbols {
// A folder with a plus badge at its lower right; `behind` is the colour the symbol sits on (the badge's
// plus and its margin are drawn in it).
void paintFolderPlus(QPainter& painter, const QRectF& rect, const QColor& color, const QColor& behind);
// Four rounded squares in two rows.
void paintGrid(QPainter& painter, const QRectF& rect, const QColor& color);
// Three bullets with lines.
void paintList(QPainter& painter, const QRectF& rect, const QColor& color);
} // namespace PaintedSymbols
