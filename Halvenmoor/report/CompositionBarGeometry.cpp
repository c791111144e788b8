/*
 * Turns segment sizes into drawn pieces; x advances by every share, drawn or not, so each piece
 * sits at its proportional place.
 */
#include "report/CompositionBarGeometry.h"

#include <algorithm>

namespace hv::CompositionBarGeometry {

std::vector<Piece> pieces(const std::vector<uint64_t>& sizes, double total, double width, bool rightToLeft) {
    const double m = std::max(total, 1.0);
    std::vector<Piece> out;
    double x = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const double w = double(sizes[i]) / m * width;
        if (w >= 1) {
            // A share of 10 draws 8 wide; a share of 1.5 draws 1; the remainder of each share is
            // left as a gap.
            const double d = std::max(w - 2, 1.0);
            out.push_back({i, rightToLeft ? width - x - d : x, d});
        }
        x += w;
    }
    return out;
}

} // namespace hv::CompositionBarGeometry
