#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>

// The app's own line symbols (SVGs on a 16-unit grid in resources/glyphs), tinted and rasterised at the
// device's pixel size, placed on whole device pixels so that they stay crisp at every ratio.
enum class Glyph {
    Checkmark,
    ChevronDown,
    ChevronUp,
    ChevronLeft,
    ChevronRight,
    Trash,
    Clock,
    Star,
    Lock,
    Magnifier,
    Share,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    ArrowClockwise,
    Folder,
    Disk,
};

namespace Glyphs {

inline constexpr Glyph all[] = {
    Glyph::Checkmark,      Glyph::ChevronDown, Glyph::ChevronUp,  Glyph::ChevronLeft, Glyph::ChevronRight,
    Glyph::Trash,          Glyph::Clock,       Glyph::Star,       Glyph::Lock,        Glyph::Magnifier,
    Glyph::Share,          Glyph::ArrowLeft,   Glyph::ArrowRight, Glyph::ArrowUp,     Glyph::ArrowDown,
    Glyph::ArrowClockwise, Glyph::Folder,      Glyph::Disk};

// The resource name ("chevron-down").
[[nodiscard]] const char* name(Glyph glyph);

// The symbol as an image of `logicalSize` × `dpr` device pixels in `color`, with its device pixel ratio set;
// `strokeWidth` in grid units (1.5 regular, 2 bold). Cached per arguments. A null image if the symbol cannot
// be rendered (a missing resource).
[[nodiscard]] QImage image(Glyph glyph, QSizeF logicalSize, const QColor& color, qreal dpr,
                           qreal strokeWidth = 1.5);

// Paints the symbol into `rect` (snapped to whole device pixels) at the painter's device pixel ratio.
void paint(QPainter& painter, Glyph glyph, const QRectF& rect, const QColor& color, qreal strokeWidth = 1.5);

} // namespace Glyphs
