#pragma once

#include "layout/SegmentKey.h"

#include <optional>

namespace hv {

/// Which node the page's keyboard commands act on, from the chart's and the legend's hovers.
struct ReportKeys {
    /// Ctrl+Delete: the chart's hovered node; while the chart hovers nothing, the legend's hovered node;
    /// otherwise (the chart hovers the small-items group or hidden space, or nothing is hovered) none.
    [[nodiscard]] static std::optional<NodeRef> collectTarget(std::optional<SegmentKey> chartHover,
                                                              std::optional<SegmentKey> listHover);
};

} // namespace hv
