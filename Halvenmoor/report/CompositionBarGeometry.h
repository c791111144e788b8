#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hv::CompositionBarGeometry {

/// One drawn piece of the bar: the segment's index and its rectangle's left edge and width.
struct Piece {
    size_t index = 0;
    double left = 0;
    double width = 0;
    friend bool operator==(const Piece&, const Piece&) = default;
};

/// The pieces of a bar `width` wide whose full width stands for `total` (less than 1 counts as 1): segment i
/// takes sizes[i] ÷ total of the width from the leading end. A share w of 1 or more is drawn max(w − 2, 1)
/// wide, leaving a gap of track after it; a narrower one is not drawn but keeps its place. Right to left,
/// the first segment sits at the right end and the gaps fall on each piece's left side. What the segments do
/// not fill stays track.
[[nodiscard]] std::vector<Piece> pieces(const std::vector<uint64_t>& sizes, double total, double width,
                                        bool rightToLeft);

} // namespace hv::CompositionBarGeometry
