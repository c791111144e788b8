/*
 * Lays out a sunburst around a focus node, one ring of segments per depth. Angles are proportional
 * to bytes within the parent's span, and hues come from each node's position on a line spanning
 * the whole tree's bytes. Children too narrow to draw are merged, per parent, into one
 * smaller-objects segment. The unpaged root view can end with a hidden-space segment, and a page
 * can start at a later child of the focus. The constructor builds everything; segment finds by
 * key, hitTest by depth and angle, and angleRange and relativeDepth place any descendant of the
 * focus.
 */
#include "SunburstLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hv {

namespace {

// Clamps at the maximum, so a size plus the hidden bytes cannot wrap around.
uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t saturatingSub(uint64_t a, uint64_t b) {
    return a > b ? a - b : 0;
}

bool isRemoved(const FileTree& tree, NodeRef ref) {
    return tree.flags(ref).contains(NodeFlags::removed);
}

// FileTree::sortedChildren into a reused buffer: the layout asks for many child lists per frame, and blocks
// are nearly always in order already, so this is a copy and a check.
void sortedChildrenInto(const FileTree& tree, NodeRef node, std::vector<NodeRef>& out) {
    const FileTree::Children block = tree.children(node);
    out.assign(block.begin(), block.end());
    const bool ordered = std::is_sorted(out.begin(), out.end(),
                                        [&](NodeRef a, NodeRef b) { return tree.size(a) > tree.size(b); });
    // stable_sort keeps the block's order among children of equal size.
    if (!ordered)
        std::stable_sort(out.begin(), out.end(),
                         [&](NodeRef a, NodeRef b) { return tree.size(a) > tree.size(b); });
}

// Bytes of the non-removed children of `parent` that sort before `child`.
uint64_t offsetAmongSiblings(const FileTree& tree, NodeRef parent, NodeRef child,
                             std::vector<NodeRef>& scratch) {
    sortedChildrenInto(tree, parent, scratch);
    uint64_t offset = 0;
    // When child is not among the siblings, every non-removed sibling is counted.
    for (NodeRef sibling : scratch) {
        if (sibling == child) break;
        if (!isRemoved(tree, sibling)) offset += tree.size(sibling);
    }
    return offset;
}

} // namespace

struct SunburstLayout::Builder {
    const FileTree& tree;
    const Options& options;
    std::vector<std::vector<SunburstSegment>>& rings;
    // A single shared list would be overwritten by the recursive call while its caller is still
    // iterating it.
    std::vector<std::vector<NodeRef>> scratch; // one child list per depth, alive while deeper rings are built

    void build(NodeRef parent, int depth, double a0, double a1, double h0, double h1, uint64_t parentSize,
               std::optional<NodeRef> subsetStart) {
        // !(a0 < a1) also stops on an empty or NaN span.
        if (options.maxDepth < depth || parentSize == 0 || !(a0 < a1)) return;
        std::vector<NodeRef>& children = scratch[size_t(depth - 1)];
        sortedChildrenInto(tree, parent, children);

        auto from = children.begin();
        if (subsetStart) {
            const auto found = std::find(children.begin(), children.end(), *subsetStart);
            if (found != children.end()) from = found;
        }
        // Children before the subset start are left out; zero-byte and removed children are
        // dropped in place, with their order kept.
        const auto visibleEnd = std::remove_if(from, children.end(), [&](NodeRef c) {
            const Node& n = tree.record(c);
            return n.size == 0 || n.flags.contains(NodeFlags::removed);
        });
        const auto visibleBegin = from;

        const double anglePerByte = (a1 - a0) / double(parentSize);
        const double huePerByte = (h1 - h0) / double(parentSize);
        // The list is sorted by size, descending, so every child from the first too-narrow one
        // onward is also too narrow.
        const auto tail = std::find_if(visibleBegin, visibleEnd, [&](NodeRef c) {
            return double(tree.size(c)) * anglePerByte < options.minAngle;
        });
        const auto tailCount = visibleEnd - tail;
        // A lone small child keeps its own segment: merging one item would only hide its name.
        const auto drawnEnd = tailCount >= 2 ? tail : visibleEnd;

        std::vector<SunburstSegment>& ring = rings[size_t(depth - 1)];
        double a = a0;
        double h = h0;
        for (auto it = visibleBegin; it != drawnEnd; ++it) {
            const NodeRef child = *it;
            const Node& n = tree.record(child);
            // Angle and hue are both shares of the parent's bytes; the segment's hue is the middle
            // of its own band.
            const double w = double(n.size) * anglePerByte;
            const double u = double(n.size) * huePerByte;
            const bool directory = n.flags.contains(NodeFlags::directory);
            ring.push_back({SegmentKey::node(child),
                            directory ? SunburstSegment::Kind::directory : SunburstSegment::Kind::file, depth,
                            a, a + w, h + u / 2, n.size, 0, std::nullopt});
            // Only directories wide enough to draw get deeper rings, so a narrow folder's
            // descendants are not laid out.
            if (directory && w >= options.minAngle)
                build(child, depth + 1, a, a + w, h, h + u, n.size, std::nullopt);
            a += w;
            h += u;
        }
        // Example: children of 600, 300, 5 and 3 bytes, with the last two below minAngle, give two
        // drawn segments and then one smaller-objects segment. That segment holds 8 bytes, has a
        // count of 2, runs to a1 and names the 5-byte child as its first.
        if (tailCount >= 2) {
            uint64_t bytes = 0;
            for (auto it = tail; it != visibleEnd; ++it)
                bytes += tree.size(*it);
            ring.push_back({SegmentKey::smaller(parent), SunburstSegment::Kind::smallerObjects, depth, a, a1,
                            (h + h1) / 2, bytes, int(tailCount), *tail});
        }
    }
};

SunburstLayout::SunburstLayout(const FileTree& tree, NodeRef focus, const Options& options) : m_focus(focus) {
    // A subset start counts only when it is a live child of the focus; the bytes of the
    // non-removed children sorted before it are skipped.
    if (options.subsetStart && tree.isValid(*options.subsetStart) &&
        tree.parent(*options.subsetStart) == std::optional<NodeRef>(focus)) {
        m_subsetStart = options.subsetStart;
        for (NodeRef c : tree.sortedChildren(focus)) {
            if (c == *m_subsetStart) break;
            if (!isRemoved(tree, c)) m_skippedBytes += tree.size(c);
        }
    }

    // Hidden bytes appear only in the unpaged root view.
    const bool atRoot = focus == tree.root() && !m_subsetStart;
    const uint64_t hiddenShown = atRoot ? options.hiddenBytes : 0;
    const uint64_t visibleBytes = saturatingSub(tree.size(focus), m_skippedBytes);
    m_totalBytes = saturatingAdd(visibleBytes, hiddenShown);

    constexpr double fullCircle = 2 * std::numbers::pi;
    // Root sweep: a fraction of 0.5 gives π, a fraction above 1 is clamped to a full circle, and a
    // negative fraction gives no sweep.
    if (!atRoot)
        m_sweep = fullCircle;
    else if (options.rootSweepFraction >= 0) // false for NaN
        m_sweep = std::min(options.rootSweepFraction, 1.0) * fullCircle;
    else
        m_sweep = 0;

    // One ring per depth up to maxDepth; a negative maxDepth gives no rings.
    m_rings.resize(size_t(std::max(options.maxDepth, 0)));

    Range band;
    if (options.hueRange) {
        band = *options.hueRange;
    } else {
        band = hueRange(tree, focus, options.hiddenBytes);
        // Example: with a root of 1000 bytes, a focus band of [0.2, 0.5] and 100 skipped bytes,
        // the lower bound becomes 0.3 and the upper bound stays 0.5.
        const uint64_t line =
            std::max<uint64_t>(saturatingAdd(tree.size(tree.root()), options.hiddenBytes), 1);
        // A page continues the colours where the skipped children end.
        band.lower += double(m_skippedBytes) / double(line);
    }

    if (m_totalBytes > 0) {
        // Visible bytes take their share of the sweep: 600 visible and 200 hidden bytes over 2π
        // end at 1.5π, and the hidden segment fills 1.5π to 2π.
        const double visibleEnd = double(visibleBytes) * m_sweep / double(m_totalBytes);
        Builder builder{tree, options, m_rings, std::vector<std::vector<NodeRef>>(m_rings.size())};
        builder.build(focus, 1, 0, visibleEnd, band.lower, band.upper, visibleBytes, m_subsetStart);
        if (hiddenShown != 0 && !m_rings.empty())
            m_rings.front().push_back({SegmentKey::hidden(), SunburstSegment::Kind::hiddenSpace, 1,
                                       visibleEnd, m_sweep, hiddenSpaceHue, hiddenShown, 0, std::nullopt});
    }

    // Trailing empty rings are dropped, so the ring count ends at the deepest ring drawn.
    while (!m_rings.empty() && m_rings.back().empty())
        m_rings.pop_back();

    size_t segments = 0;
    for (const auto& ring : m_rings)
        segments += ring.size();
    m_lookup.reserve(segments);
    for (uint32_t r = 0; r < m_rings.size(); ++r)
        for (uint32_t i = 0; i < m_rings[r].size(); ++i)
            m_lookup.emplace(m_rings[r][i].key, Slot{r, i});
}

SunburstLayout::Range SunburstLayout::hueRange(const FileTree& tree, NodeRef node, uint64_t hiddenBytes) {
    // At least 1, so an empty tree does not divide by zero.
    const double line = double(std::max<uint64_t>(saturatingAdd(tree.size(tree.root()), hiddenBytes), 1));
    const std::vector<NodeRef> chain = tree.ancestry(node);
    std::vector<NodeRef> scratch;
    uint64_t offset = 0;
    // Sums, down the ancestry from the root, the bytes of the siblings sorted before each link.
    // Example: 300 bytes before A at the root and 100 bytes before the node within A, with a root
    // of 1000, give a lower bound of 0.4.
    for (size_t i = 1; i < chain.size(); ++i)
        offset += offsetAmongSiblings(tree, chain[i - 1], chain[i], scratch);
    return {double(offset) / line, double(offset + tree.size(node)) / line};
}

std::optional<SunburstSegment> SunburstLayout::segment(SegmentKey key) const {
    const auto found = m_lookup.find(key);
    if (found == m_lookup.end()) return std::nullopt;
    return m_rings[found->second.ring][found->second.index];
}

std::optional<SunburstSegment> SunburstLayout::hitTest(int depth, double angle) const {
    // Rejects depths outside the rings and angles outside [0, sweep), NaN included.
    if (depth < 1 || depth > maxDepth() || !(angle >= 0 && angle < m_sweep)) return std::nullopt;
    const std::vector<SunburstSegment>& ring = m_rings[size_t(depth - 1)];
    // Each ring is appended depth-first in increasing angle, so a binary search by angle works; an
    // angle in a gap between drawn segments finds nothing.
    ptrdiff_t lo = 0;
    ptrdiff_t hi = ptrdiff_t(ring.size()) - 1;
    while (lo <= hi) {
        const ptrdiff_t mid = lo + (hi - lo) / 2;
        const SunburstSegment& s = ring[size_t(mid)];
        if (angle >= s.end)
            lo = mid + 1;
        else if (angle < s.start)
            hi = mid - 1;
        else
            return s;
    }
    return std::nullopt;
}

std::optional<SunburstLayout::Range> SunburstLayout::angleRange(NodeRef node, const FileTree& tree) const {
    const std::vector<NodeRef> chain = tree.ancestry(node);
    const auto focusAt = std::find(chain.begin(), chain.end(), m_focus);
    if (focusAt == chain.end()) return std::nullopt;
    const uint64_t focusSize = tree.size(m_focus);
    // When paging skips the whole focus, the result is an empty range.
    if (focusSize <= m_skippedBytes) return Range{0, 0};

    const uint64_t visible = focusSize - m_skippedBytes;
    double span = m_sweep * double(visible) / double(std::max<uint64_t>(m_totalBytes, 1));
    double start = 0;
    uint64_t parentSize = visible;
    std::vector<NodeRef> scratch;
    // Each step narrows the span to the child's share of its parent: with a 2π span over 1000
    // bytes, a child at offset 250 with 500 bytes spans π/2 to 3π/2. A node before the subset
    // start has no range.
    for (auto it = focusAt; it + 1 != chain.end(); ++it) {
        uint64_t offset = offsetAmongSiblings(tree, *it, *(it + 1), scratch);
        if (*it == m_focus) {
            if (offset < m_skippedBytes) return std::nullopt;
            offset -= m_skippedBytes;
        }
        const double scale = span / double(std::max<uint64_t>(parentSize, 1));
        start += double(offset) * scale;
        span = scale * double(tree.size(*(it + 1)));
        parentSize = tree.size(*(it + 1));
    }
    return Range{start, start + span};
}

std::optional<int> SunburstLayout::relativeDepth(NodeRef node, const FileTree& tree) const {
    const std::vector<NodeRef> chain = tree.ancestry(node);
    const auto focusAt = std::find(chain.begin(), chain.end(), m_focus);
    if (focusAt == chain.end()) return std::nullopt;
    // 0 for the focus itself, 1 for its children.
    return int(chain.end() - focusAt) - 1;
}

const std::vector<SunburstSegment>& SunburstLayout::topLevel() const {
    // A static empty vector keeps the returned reference valid when there are no rings.
    static const std::vector<SunburstSegment> none;
    return m_rings.empty() ? none : m_rings.front();
}

} // namespace hv
