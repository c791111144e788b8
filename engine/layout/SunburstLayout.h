#pragma once

#include "layout/SegmentKey.h"
#include "layout/SunburstSegment.h"
#include "tree/FileTree.h"
#include "tree/NodeRef.h"

#include <cstdint>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <vector>

namespace hv {

/// The rings of a sunburst chart around one focus node: every visible descendant's angular segment, ring by
/// ring; a folder's children too thin to see merged into one smallerObjects segment; a hidden-space segment
/// for bytes outside the tree; and a hue for every segment. Geometry only (radians, hues in 0...1).
///
/// A plain value computed in one pass: it holds node refs but no reference to the tree. Build a new layout
/// whenever the tree, the focus, the page or the options change, and pass the same tree to the queries that
/// take one; queries on a layout whose tree has changed since give unspecified (but memory-safe) answers.
class SunburstLayout {
public:
    /// A closed range of doubles (hue band or angle range).
    struct Range {
        double lower = 0;
        double upper = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    /// The chart's main layout: rings built below the focus, and the narrowest child drawn on its own
    /// (1.5 degrees).
    static constexpr int chartMaxDepth = 9;
    static constexpr double chartMinAngle = 0.02617993877991494;
    /// The legend's rows use one ring.
    static constexpr int legendMaxDepth = 1;
    /// The band spread over the focus when the chart is zoomed or paging.
    static constexpr Range zoomedHueRange{0.0, 0.9};
    /// The hue of the hidden-space segment.
    static constexpr double hiddenSpaceHue = 0.8;

    /// What to lay out and how; filled by field name ({.maxDepth = chartMaxDepth, .minAngle = ...}).
    struct Options {
        /// Rings built below the focus (depths 1...maxDepth). At least 1 whenever hidden bytes can be shown;
        /// a value below 1 gives no rings at all.
        int maxDepth = 0;
        /// Radians. A child narrower than this is small: merged when it has small siblings, never expanded.
        double minAngle = 0;
        /// Bytes on the volume the tree does not contain: shown as the hidden-space segment at the tree's
        /// root without a subset, and part of the hue line whenever no hue band is given.
        uint64_t hiddenBytes = 0;
        /// Share of the full circle used at the tree's root without a subset: above 1 counts as 1,
        /// negative or NaN as 0.
        double rootSweepFraction = 1;
        /// A child of the focus from which the first ring starts (paging through a long child list).
        /// Ignored when it is not a child of the focus.
        std::optional<NodeRef> subsetStart;
        /// The hue band spread over the focus; none takes the focus's band on the whole tree's byte line.
        std::optional<Range> hueRange;
    };

    /// An empty layout (no focus, no rings).
    SunburstLayout() = default;
    /// The layout of `focus` in `tree`. Reads the tree only. Work grows with the segments produced and the
    /// child lists of the folders expanded, not with the size of the tree.
    SunburstLayout(const FileTree& tree, NodeRef focus, const Options& options);

    /// The band of `node` on the whole tree's byte line (root size plus `hiddenBytes`): the sizes of every
    /// non-removed sibling before it on the way down, and its own size, as fractions of that line.
    [[nodiscard]] static Range hueRange(const FileTree& tree, NodeRef node, uint64_t hiddenBytes);

    /// The segment stored under `key`, or none.
    [[nodiscard]] std::optional<SunburstSegment> segment(SegmentKey key) const;
    /// The segment of ring `depth` (1-based) that contains `angle` (start inclusive, end exclusive), or none
    /// (outside 0...sweep, outside the rings, or in a gap such as the space beyond an unexpanded folder).
    [[nodiscard]] std::optional<SunburstSegment> hitTest(int depth, double angle) const;
    /// The angle range of any node at or below the focus, ignoring merging and the depth limit (for zoom
    /// animations); none when the node is not below the focus or lies before the subset start.
    [[nodiscard]] std::optional<Range> angleRange(NodeRef node, const FileTree& tree) const;
    /// Levels from the focus down to `node` (0 for the focus), or none when the focus is not its ancestor.
    [[nodiscard]] std::optional<int> relativeDepth(NodeRef node, const FileTree& tree) const;

    [[nodiscard]] NodeRef focus() const { return m_focus; }
    /// The subset start in effect: none when none was asked for or the one asked for was not a child.
    [[nodiscard]] std::optional<NodeRef> subsetStart() const { return m_subsetStart; }
    /// Bytes of the focus's non-removed children before the subset start.
    [[nodiscard]] uint64_t skippedBytes() const { return m_skippedBytes; }
    /// Radians covered by the whole chart (visible part and hidden-space segment).
    [[nodiscard]] double sweep() const { return m_sweep; }
    /// Bytes the sweep stands for: focus size minus skippedBytes, plus the hidden bytes when shown.
    [[nodiscard]] uint64_t totalBytes() const { return m_totalBytes; }
    /// Ring i holds the segments of depth i + 1, by increasing angle, non-overlapping. Trailing rings that
    /// got no segment are dropped.
    [[nodiscard]] const std::vector<std::vector<SunburstSegment>>& rings() const { return m_rings; }
    /// The number of rings.
    [[nodiscard]] int maxDepth() const { return int(m_rings.size()); }
    /// The first ring, or an empty one.
    [[nodiscard]] const std::vector<SunburstSegment>& topLevel() const;

private:
    struct Builder;
    struct Slot {
        uint32_t ring;
        uint32_t index;
    };

    NodeRef m_focus;
    std::optional<NodeRef> m_subsetStart;
    uint64_t m_skippedBytes = 0;
    double m_sweep = 0;
    uint64_t m_totalBytes = 0;
    std::vector<std::vector<SunburstSegment>> m_rings;
    std::unordered_map<SegmentKey, Slot> m_lookup;
};

} // namespace hv
