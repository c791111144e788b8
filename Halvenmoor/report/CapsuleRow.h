#pragma once

#include <Qt>
#include <vector>

namespace hv {

/// Where the items of a toolbar capsule sit: in reading order, `spacing` apart, after `padding` at the
/// capsule's leading end. Left to right the first item is leftmost; right to left the whole row mirrors, so
/// the first item (back, the root crumb) sits at the right end and the last at the left.
struct CapsuleRow {
    /// The capsule's width: the padding on both ends, the items and the gaps between them.
    [[nodiscard]] static double width(const std::vector<double>& itemWidths, double spacing, double padding);
    /// The left edge of each item, in item order, measured from the capsule's left edge.
    [[nodiscard]] static std::vector<double> lefts(const std::vector<double>& itemWidths, double spacing,
                                                   double padding, Qt::LayoutDirection direction);
};

} // namespace hv
