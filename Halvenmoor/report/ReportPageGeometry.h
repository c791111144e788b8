#pragma once

#include <QRect>
#include <Qt>

namespace hv {

/// Where the report page puts its parts below the 52-px top strip: the column (legend above the Waste bin)
/// on the leading side and the chart area on the trailing side. Right to left mirrors the column's place;
/// the chart itself is never mirrored (its painter stays left to right). Pure; any thread.
struct ReportPageGeometry {
    static constexpr int stripHeight = 52;
    static constexpr int columnLeading = 24;
    static constexpr int columnTop = 8;
    static constexpr int columnBottom = 22;
    static constexpr int chartBottom = 12;
    static constexpr int noteBottom = 10;

    /// The column's width for a body `width` wide: 30 % of it, at least 300 and at most 380.
    [[nodiscard]] static int legendWidth(int width);
    /// The chart area's width: what the column and its leading inset leave (never negative).
    [[nodiscard]] static int chartWidth(int width);

    QRect column; ///< the column's own rectangle (insets taken off)
    QRect chart;  ///< the chart area (bottom inset taken off)
    QRect body;   ///< everything below the strip

    /// The rectangles for a page of `size` (page coordinates, the strip included).
    [[nodiscard]] static ReportPageGeometry place(QSize size, Qt::LayoutDirection direction);
    /// Where a note of `note` size sits: centred under the chart area, 10 above the page's bottom.
    [[nodiscard]] QRect notePlace(QSize note) const;
};

} // namespace hv
