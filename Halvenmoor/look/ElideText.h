#pragma once

#include <QFont>
#include <QString>

// Names cut in their middle, so that a file's extension stays in view.
namespace ElideText {

// `text` whole when its advance in `font` is at most `width` logical pixels; otherwise its start, an
// ellipsis and its end, keeping as many characters (grapheme clusters) as fit in `width`. Qt's own middle
// elision grows both ends in step and so can leave up to two characters of the room empty; here either end
// takes a character as long as one still fits. Empty when not even the ellipsis fits.
[[nodiscard]] QString middle(const QString& text, const QFont& font, double width);

// `text` with its first occurrence of `part` cut as `middle` cuts it to `width`, the rest kept whole (a menu
// entry that names an item: what the entry does stays readable). `text` as it is when `part` is empty or not
// in it.
[[nodiscard]] QString middleOfPart(const QString& text, const QString& part, const QFont& font, double width);

} // namespace ElideText
