#pragma once

#include <QFont>
#include <QString>

namespace hv {

/// The width of `text` in the app's face at `pixelSize` and `weight`, digits in fixed-width cells (as sizes
/// are drawn), rounded up to a whole pixel. Each (text, size, weight) is measured once per process and then
/// read from a cache that is never pruned; any thread (the cache is locked only around lookup and store).
/// Needs a QGuiApplication (fonts).
[[nodiscard]] double textWidth(const QString& text, int pixelSize, QFont::Weight weight);

/// The widest of DisplayText::sizeUnitLabels() measured with textWidth(); 0 when that list is empty.
[[nodiscard]] double widestUnitWidth(int pixelSize, QFont::Weight weight);

} // namespace hv
