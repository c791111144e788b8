#pragma once

#include "base/ByteSize.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <cstdint>

namespace hv {

/// A byte size drawn as three boxes (integer part, fraction part, unit) so that sizes right-aligned in a
/// column line up on their decimal separators and their units start at the same place, whatever the number
/// of decimals. Always laid out left to right, digits in fixed-width cells, one line.
class SizeText {
public:
    /// The three texts of a size.
    struct Pieces {
        QString integer;  ///< the number before the first decimal separator (all of it when there is none)
        QString fraction; ///< the separator and what follows it, or empty
        QString unit;     ///< the localized "B" for byte counts, else the unit as given
        friend bool operator==(const Pieces&, const Pieces&) = default;
    };

    /// Splits `parts` at the first occurrence of `separator` (plain character search).
    [[nodiscard]] static Pieces split(const ByteSize::Parts& parts, const std::string& separator);

    /// The size text of `parts` (from ByteSize::parts) at `pixelSize` and `weight`; reads the current
    /// decimal separator and unit names.
    SizeText(const ByteSize::Parts& parts, int pixelSize, QFont::Weight weight = QFont::Normal);
    /// The same for `bytes` in the default base.
    [[nodiscard]] static SizeText of(uint64_t bytes, int pixelSize, QFont::Weight weight = QFont::Normal);

    [[nodiscard]] const Pieces& pieces() const { return m_pieces; }
    [[nodiscard]] QFont font() const;
    /// The boxes' widths: the integer part's own width, the fraction box (separator and one digit), the
    /// unit box (0.28 × size plus the widest unit label).
    [[nodiscard]] double integerWidth() const;
    [[nodiscard]] double fractionBoxWidth() const;
    [[nodiscard]] double unitBoxWidth() const;
    /// The ideal width: the three boxes together.
    [[nodiscard]] double width() const;

    /// Draws the text with its right edge at `rect`'s right and its baseline at `baseline`, in `color`.
    void draw(QPainter& painter, double right, double baseline, const QColor& color) const;

    /// The size column of the legend's rows at `pixelSize`, regular weight: room for a number with
    /// `integerDigits` digits and one decimal, and the widest unit.
    [[nodiscard]] static double columnWidth(int pixelSize, int integerDigits);
    /// The integer digits a size column must hold in the current base: 3 in decimal units (rounding up to
    /// 1000 moves to the next unit), 4 in binary ("1023 B", "1000 KB" after rounding 999.96 KB).
    [[nodiscard]] static int columnDigits();

private:
    Pieces m_pieces;
    int m_pixelSize;
    QFont::Weight m_weight;
};

} // namespace hv
