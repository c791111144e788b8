#pragma once

#include "layout/SegmentKey.h"

#include <optional>
#include <vector>

namespace hv {

class SunburstLayout;

/// The keyboard on the report page: which node the commands act on, and how the arrow keys move the
/// selection through the chart's segments and the legend's rows.
struct ReportKeys {
    /// Where the keyboard's selection is: the chart (its hover) or the legend's list (its hover).
    enum class Area { chart, legend };
    /// One move of the selection.
    enum class Step {
        next,     ///< the chart: clockwise round the ring; the legend: the row below
        previous, ///< the chart: anticlockwise round the ring; the legend: the row above
        outward,  ///< the chart: into the next ring (a folder's largest item shown); the legend: none
        inward,   ///< the chart: to the segment of the ring inside that holds it; the legend: none
    };

    /// Ctrl+Delete: the chart's hovered node; while the chart hovers nothing, the legend's hovered node;
    /// otherwise (the chart hovers the small-items group or hidden space, or nothing is hovered) none.
    [[nodiscard]] static std::optional<NodeRef> collectTarget(std::optional<SegmentKey> chartHover,
                                                              std::optional<SegmentKey> listHover);

    /// The step an arrow key (a Qt::Key) takes in an area, or none for any other key. The chart: Right and
    /// Left go round the ring, Down goes outward and Up inward (the chart is drawn left to right in every
    /// language). The legend: Down and Up.
    [[nodiscard]] static std::optional<Step> stepOfKey(Area area, int key);

    /// The chart's selection after `step` from `current`. Round the ring wraps at its ends; outward selects
    /// the first segment of the next ring that lies within the current one, and stays where there is none;
    /// inward stays at the first ring. Without a selection, or with one the layout does not show, every step
    /// but `previous` selects the first segment of the first ring, `previous` its last. An empty layout
    /// selects nothing.
    [[nodiscard]] static std::optional<SegmentKey> stepInChart(const SunburstLayout& layout,
                                                               std::optional<SegmentKey> current, Step step);

    /// The legend's selection after `step` from `current` among `rows` (in their order): one row down or up,
    /// staying at the first and last rows; outward and inward stay. Without a selection, or with one not
    /// among the rows, `next` selects the first row and `previous` the last; no rows select nothing.
    [[nodiscard]] static std::optional<SegmentKey> stepInList(const std::vector<SegmentKey>& rows,
                                                              std::optional<SegmentKey> current, Step step);
};

} // namespace hv
