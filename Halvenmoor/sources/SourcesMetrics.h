#pragma once

#include <algorithm>
#include <cstdint>

namespace hv {

/// The fixed measures of the sources page, in logical pixels. The window sizing computes the page's height
/// and width from these, so the page and the window change together.
struct SourcesMetrics {
    static constexpr double topSpacer = 52;
    static constexpr double header = 50;
    static constexpr double listRow = 78;
    static constexpr double rowSpacing = 12;
    static constexpr double bottomBar = 74;
    static constexpr double tileRow = 290;
    static constexpr double tileRowBottomPadding = 28;
    /// Left and right padding of the tile row; the window adds twice this to its columns.
    static constexpr double tileRowPadding = 24;
    /// Default and least width of one column of the tile row.
    static constexpr double tileColumn = 316;
    static constexpr double tileColumnMinimum = 230;
    /// From this many sources on, the list is shown whatever the layout setting, without the switch.
    static constexpr int64_t gridLimit = 4;
    /// From this many sources on, a line separates the scrolling rows from the bottom bar.
    static constexpr int64_t separatorFrom = 7;

    /// The list page with `rows` rows: 90·rows + 164.
    [[nodiscard]] static constexpr double listPageHeight(double rows) {
        return topSpacer + header + bottomBar + listRow * rows + rowSpacing * (rows - 1);
    }
    /// The tile-row page: 420.
    [[nodiscard]] static constexpr double gridPageHeight() {
        return topSpacer + header + tileRow + tileRowBottomPadding;
    }
    /// The window width for a tile row of `sources` tiles plus the scan-folder tile.
    [[nodiscard]] static constexpr double gridWidth(int64_t sources, double perColumn) {
        return double(std::max<int64_t>(sources, 1) + 1) * perColumn + 2 * tileRowPadding;
    }
    /// The width of every row's status column for a list `listWidth` wide: 36 % of the width less 64,
    /// kept within 220…400.
    [[nodiscard]] static constexpr double statusWidth(double listWidth) {
        return std::min(std::max((listWidth - 64) * 0.36, 220.0), 400.0);
    }
    [[nodiscard]] static constexpr bool showsLayoutSwitch(int64_t sources) { return sources < gridLimit; }
    [[nodiscard]] static constexpr bool showsSeparator(int64_t sources) { return sources >= separatorFrom; }
};

} // namespace hv
