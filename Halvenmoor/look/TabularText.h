#pragma once

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

// Text whose digits sit in cells of one width (the widest digit of the font), so that sizes and counts do
// not jitter while they change and line up in columns. Every other character keeps its own advance.
// Qt 6.4 has no API for the font's tabular figures, hence the cells.
namespace TabularText {

// The width of `text` laid out so, in logical pixels.
[[nodiscard]] qreal width(const QString& text, const QFont& font);

// Draws `text` inside `rect`, aligned by `alignment` (horizontal and vertical flags), with the painter's pen.
void draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text,
          const QFont& font);

} // namespace TabularText
