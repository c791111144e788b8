#pragma once

#include "layout/SegmentKey.h"
#include "layout/SunburstSegment.h"
#include "tree/NodeRef.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace hv {

class ReportModel;

/// What the legend card shows for a report at one moment: which node it describes, its header, its
/// composition bar and its rows. A plain value, recomputed from the report whenever a field it reads changes.
struct LegendContent {
    /// One segment row.
    struct Row {
        SunburstSegment segment;
        QString title;           ///< plain text: a file name is never markup
        double fraction = 0;     ///< segment size ÷ rowTotal
        bool restricted = false; ///< a node the scan could not read
        bool highlighted = false;
    };

    /// The node described: the chart's hovered node (folder or file) while the chart hovers one, else the
    /// focus. The legend's own hover plays no part.
    NodeRef node;
    /// The node is a folder (or the root): the bar and the segment rows are shown.
    bool isFolder = false;
    /// The amount the rows' percentages are shares of; at least 1.
    uint64_t rowTotal = 1;
    /// The amount the bar's full width stands for: rowTotal, or at a volume's root the larger of it and the
    /// capacity; at least 1.
    uint64_t barTotal = 1;
    /// The volume's total capacity when the node is a volume's root (and no page is shown), else 0.
    uint64_t capacity = 0;
    /// The node is the focus and a page of small items is shown.
    bool pageHeader = false;
    QString name;
    std::optional<QString> summary;
    /// The segments of the node's ring, in the ring's order (empty unless isFolder).
    std::vector<Row> rows;
    /// The key the bar does not dim: the chart's hover, else the legend's.
    std::optional<SegmentKey> highlighted;
    /// The available space, only at the focused root of a whole-volume report without a page.
    std::optional<uint64_t> available;
    /// The same counting purgeable space, only beside `available` and only when it differs from it (never on
    /// Linux): equal figures make one row.
    std::optional<uint64_t> availableIncludingPurgeable;

    /// The content for `report` now.
    [[nodiscard]] static LegendContent of(const ReportModel& report);

    /// Whether a row with `key` is highlighted: it equals the chart's hover, or the chart hovers nothing and
    /// it equals the legend's hover.
    [[nodiscard]] static bool isHighlighted(SegmentKey key, std::optional<SegmentKey> chartHover,
                                            std::optional<SegmentKey> listHover);

    /// The legend hover after the pointer left the row `left`: cleared only when it still names that row
    /// (another row may have taken it already).
    [[nodiscard]] static std::optional<SegmentKey> afterLeaving(std::optional<SegmentKey> listHover,
                                                                SegmentKey left);
};

} // namespace hv
