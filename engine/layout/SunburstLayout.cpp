#include "layout/SunburstLayout.h"

#include "base/SaturatingAdd.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hv {

namespace {

uint64_t saturatingSub(uint64_t a, uint64_t b) {
    return a > b ? a - b : 0;
}

bool isRemoved(const FileTree& tree, NodeRef ref) {
    return tree.flags(ref).contains(NodeFlags::removed);
}

// A folder's children, largest first (equal sizes in block order), as FileTree::sortedChildren gives them
// but without a copy in the usual case: scans and refreshes leave blocks in that order, so the block itself
// serves, and only a block out of order is copied into `scratch` and sorted.
class SortedChildren {
public:
    SortedChildren(const FileTree& tree, NodeRef node, std::vector<NodeRef>& scratch)
        : m_block(tree.children(node)) {
        if (!tree.childrenLargestFirst(node)) sortInto(tree, scratch);
    }
    /// The block as it stands, unchecked.
    [[nodiscard]] static SortedChildren assumingOrder(const FileTree& tree, NodeRef node) {
        return SortedChildren(tree.children(node));
    }
    /// Always a sorted copy.
    [[nodiscard]] static SortedChildren sortedCopy(const FileTree& tree, NodeRef node,
                                                   std::vector<NodeRef>& scratch) {
        SortedChildren children(tree.children(node));
        children.sortInto(tree, scratch);
        return children;
    }

    [[nodiscard]] size_t size() const { return m_block.count; }
    [[nodiscard]] NodeRef operator[](size_t i) const { return m_sorted ? (*m_sorted)[i] : m_block[i]; }
    /// The position of `ref`, or size() when it is not among the children.
    [[nodiscard]] size_t indexOf(NodeRef ref) const {
        if (!m_sorted) return m_block.contains(ref) ? ref.raw - m_block.first.raw : size();
        return size_t(std::find(m_sorted->begin(), m_sorted->end(), ref) - m_sorted->begin());
    }

private:
    explicit SortedChildren(FileTree::Children block) : m_block(block) {}
    void sortInto(const FileTree& tree, std::vector<NodeRef>& scratch) {
        scratch.assign(m_block.begin(), m_block.end());
        std::stable_sort(scratch.begin(), scratch.end(),
                         [&](NodeRef x, NodeRef y) { return tree.size(x) > tree.size(y); });
        m_sorted = &scratch;
    }

    FileTree::Children m_block;
    const std::vector<NodeRef>* m_sorted = nullptr;
};

// Bytes of the non-removed children of `parent` that sort before `child`.
uint64_t offsetAmongSiblings(const FileTree& tree, NodeRef parent, NodeRef child,
                             std::vector<NodeRef>& scratch) {
    const SortedChildren children(tree, parent, scratch);
    uint64_t offset = 0;
    for (size_t i = 0; i < children.size() && children[i] != child; ++i)
        if (!isRemoved(tree, children[i])) offset += tree.size(children[i]);
    return offset;
}

} // namespace

struct SunburstLayout::Builder {
    const FileTree& tree;
    const Options& options;
    std::vector<std::vector<SunburstSegment>>& rings;
    // Per depth, alive while deeper rings are built: a sorted child list, and the ring sizes when the
    // folder's layout began.
    std::vector<std::vector<NodeRef>> scratch;
    std::vector<std::vector<size_t>> marks;

    void build(NodeRef parent, int depth, double a0, double a1, double h0, double h1, uint64_t parentSize,
               std::optional<NodeRef> subsetStart) {
        if (options.maxDepth < depth || parentSize == 0 || !(a0 < a1)) return;
        std::vector<NodeRef>& sorted = scratch[size_t(depth - 1)];
        if (subsetStart) {
            // The page start's place depends on the order of all children, visible or not: check it first.
            const SortedChildren children(tree, parent, sorted);
            const size_t at = children.indexOf(*subsetStart);
            layOut(parent, children, at == children.size() ? 0 : at, false, depth, a0, a1, h0, h1,
                   parentSize);
            return;
        }
        // Lay the block out as it stands and check the order on the way, so that a wide folder is read once;
        // only when a larger visible child follows a smaller one, undo and lay out a sorted copy.
        const size_t first = size_t(depth - 1);
        std::vector<size_t>& mark = marks[first];
        mark.clear();
        for (size_t r = first; r < rings.size(); ++r)
            mark.push_back(rings[r].size());
        if (layOut(parent, SortedChildren::assumingOrder(tree, parent), 0, true, depth, a0, a1, h0, h1,
                   parentSize))
            return;
        for (size_t r = first; r < rings.size(); ++r)
            rings[r].erase(rings[r].begin() + ptrdiff_t(mark[r - first]), rings[r].end());
        layOut(parent, SortedChildren::sortedCopy(tree, parent, sorted), 0, false, depth, a0, a1, h0, h1,
               parentSize);
    }

    // Appends the segments of `children` from `from` on (deeper rings included). With `checkOrder`, gives up
    // and returns false at the first visible child larger than the one before it.
    bool layOut(NodeRef parent, const SortedChildren& children, size_t from, bool checkOrder, int depth,
                double a0, double a1, double h0, double h1, uint64_t parentSize) {
        const double anglePerByte = (a1 - a0) / double(parentSize);
        const double huePerByte = (h1 - h0) / double(parentSize);
        std::vector<SunburstSegment>& ring = rings[size_t(depth - 1)];
        double a = a0;
        double h = h0;
        const auto draw = [&](NodeRef child, const Node& n) {
            const double w = double(n.size) * anglePerByte;
            const double u = double(n.size) * huePerByte;
            const bool directory = n.flags.contains(NodeFlags::directory);
            ring.push_back({SegmentKey::node(child),
                            directory ? SunburstSegment::Kind::directory : SunburstSegment::Kind::file, depth,
                            a, a + w, h + u / 2, n.size, 0, std::nullopt});
            if (directory && w >= options.minAngle)
                build(child, depth + 1, a, a + w, h, h + u, n.size, std::nullopt);
            a += w;
            h += u;
        };

        // Children are drawn until the first small one; from there on (all smaller still) they are only
        // counted, since a tail of two or more is merged.
        NodeRef firstSmall;
        int smallCount = 0;
        uint64_t smallBytes = 0;
        uint64_t previousSize = UINT64_MAX;
        for (size_t i = from; i < children.size(); ++i) {
            const NodeRef child = children[i];
            const Node& n = tree.record(child);
            if (n.size == 0 || n.flags.contains(NodeFlags::removed)) continue;
            if (checkOrder && n.size > previousSize) return false;
            previousSize = n.size;
            if (smallCount == 0 && double(n.size) * anglePerByte >= options.minAngle) {
                draw(child, n);
                continue;
            }
            if (smallCount++ == 0) firstSmall = child;
            smallBytes += n.size;
        }
        // A lone small child keeps its own segment: merging one item would only hide its name.
        if (smallCount == 1) {
            draw(firstSmall, tree.record(firstSmall));
        } else if (smallCount >= 2) {
            ring.push_back({SegmentKey::smaller(parent), SunburstSegment::Kind::smallerObjects, depth, a, a1,
                            (h + h1) / 2, smallBytes, smallCount, firstSmall});
        }
        return true;
    }
};

SunburstLayout::SunburstLayout(const FileTree& tree, NodeRef focus, const Options& options) : m_focus(focus) {
    if (options.subsetStart && tree.isValid(*options.subsetStart) &&
        tree.parent(*options.subsetStart) == std::optional<NodeRef>(focus)) {
        m_subsetStart = options.subsetStart;
        std::vector<NodeRef> scratch;
        m_skippedBytes = offsetAmongSiblings(tree, focus, *m_subsetStart, scratch);
    }

    const bool atRoot = focus == tree.root() && !m_subsetStart;
    const uint64_t hiddenShown = atRoot ? options.hiddenBytes : 0;
    const uint64_t visibleBytes = saturatingSub(tree.size(focus), m_skippedBytes);
    m_totalBytes = saturatingAdd(visibleBytes, hiddenShown);

    constexpr double fullCircle = 2 * std::numbers::pi;
    if (!atRoot)
        m_sweep = fullCircle;
    else if (options.rootSweepFraction >= 0) // false for NaN
        m_sweep = std::min(options.rootSweepFraction, 1.0) * fullCircle;
    else
        m_sweep = 0;

    m_rings.resize(size_t(std::max(options.maxDepth, 0)));

    Range band;
    if (options.hueRange) {
        band = *options.hueRange;
    } else {
        band = hueRange(tree, focus, options.hiddenBytes);
        const uint64_t line =
            std::max<uint64_t>(saturatingAdd(tree.size(tree.root()), options.hiddenBytes), 1);
        // A page continues the colours where the skipped children end.
        band.lower += double(m_skippedBytes) / double(line);
    }

    if (m_totalBytes > 0) {
        const double visibleEnd = double(visibleBytes) * m_sweep / double(m_totalBytes);
        Builder builder{tree, options, m_rings, std::vector<std::vector<NodeRef>>(m_rings.size()),
                        std::vector<std::vector<size_t>>(m_rings.size())};
        builder.build(focus, 1, 0, visibleEnd, band.lower, band.upper, visibleBytes, m_subsetStart);
        if (hiddenShown != 0 && !m_rings.empty())
            m_rings.front().push_back({SegmentKey::hidden(), SunburstSegment::Kind::hiddenSpace, 1,
                                       visibleEnd, m_sweep, hiddenSpaceHue, hiddenShown, 0, std::nullopt});
    }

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
    const double line = double(std::max<uint64_t>(saturatingAdd(tree.size(tree.root()), hiddenBytes), 1));
    const std::vector<NodeRef> chain = tree.ancestry(node);
    std::vector<NodeRef> scratch;
    uint64_t offset = 0;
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
    if (depth < 1 || depth > maxDepth() || !(angle >= 0 && angle < m_sweep)) return std::nullopt;
    const std::vector<SunburstSegment>& ring = m_rings[size_t(depth - 1)];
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
    if (focusSize <= m_skippedBytes) return Range{0, 0};

    const uint64_t visible = focusSize - m_skippedBytes;
    double span = m_sweep * double(visible) / double(std::max<uint64_t>(m_totalBytes, 1));
    double start = 0;
    uint64_t parentSize = visible;
    std::vector<NodeRef> scratch;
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
    return int(chain.end() - focusAt) - 1;
}

const std::vector<SunburstSegment>& SunburstLayout::topLevel() const {
    static const std::vector<SunburstSegment> none;
    return m_rings.empty() ? none : m_rings.front();
}

} // namespace hv
