#include "report/ReportKeys.h"

namespace hv {

std::optional<NodeRef> ReportKeys::collectTarget(std::optional<SegmentKey> chartHover,
                                                 std::optional<SegmentKey> listHover) {
    // Anything the chart hovers decides, even a segment that is not one node.
    const std::optional<SegmentKey> key = chartHover ? chartHover : listHover;
    if (!key || key->variant != SegmentKey::Variant::node) return std::nullopt;
    return key->ref;
}

} // namespace hv
