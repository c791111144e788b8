/*
 * Computes a capsule's width and each item's left edge; lefts mirrors each leading-edge offset
 * against that width when the row runs right to left.
 */
#include "report/CapsuleRow.h"

namespace hv {

double CapsuleRow::width(const std::vector<double>& itemWidths, double spacing, double padding) {
    double total = 2 * padding;
    for (size_t i = 0; i < itemWidths.size(); ++i)
        total += itemWidths[i] + (i > 0 ? spacing : 0);
    return total;
}

std::vector<double> CapsuleRow::lefts(const std::vector<double>& itemWidths, double spacing, double padding,
                                      Qt::LayoutDirection direction) {
    const double total = width(itemWidths, spacing, padding);
    std::vector<double> out;
    out.reserve(itemWidths.size());
    double x = padding;
    for (const double w : itemWidths) {
        // With widths 10 and 20, spacing 4 and padding 6, the total is 46: left to right gives 6
        // and 20, right to left gives 30 and 6.
        out.push_back(direction == Qt::RightToLeft ? total - x - w : x);
        x += w + spacing;
    }
    return out;
}

} // namespace hv
