#pragma once

#include "report/PathBarContent.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace hv {

// The path bar's root symbols: the glyph set's folder and disk, and painted paths for the two it lacks (a
// server rack for network volumes, a disk with a cable for external drives), 12 px tall, centred in `box`.
namespace PathSymbols {
void paintRootIcon(QPainter& painter, PathBarContent::RootIcon icon, const QRectF& box, const QColor& color);
} // namespace PathSymbols

} // namespace hv
