/*
 * Stateless helpers for the report page's keyboard. They pick the node a command acts on, map
 * arrow keys to steps per area, and compute the next selection among the chart's rings or the
 * legend's rows. They read only their arguments and the given layout, and ReportModel writes what
 * they return into its hover fields.
 */
#include "report/ReportKeys.h"

#include "layout/SunburstLayout.h"

#include <Qt>
#include <algorithm>

namespace hv {

namespace {

// Angles of a ring's segments meet exactly where one ends and the next starts; a child's range may differ
// from its parent's by rounding.
constexpr double angleSlack = 1e-9;

} // namespace

std::optional<NodeRef> ReportKeys::collectTarget(std::optional<SegmentKey> chartHover,
                                                 std::optional<SegmentKey> listHover) {
    // Anything the chart hovers decides, even a segment that is not one node.
    const std::optional<SegmentKey> key = chartHover ? chartHover : listHover;
    // Because the chart hover wins, hovering the small-items group or hidden space in the chart
    // gives none even while the legend hovers a node.
    if (!key || key->variant != SegmentKey::Variant::node) return std::nullopt;
    return key->ref;
}

std::optional<ReportKeys::Step> ReportKeys::stepOfKey(Area area, int key) {
    switch (key) {
    case Qt::Key_Down:
        return area == Area::chart ? Step::outward : Step::next;
    case Qt::Key_Up:
        return area == Area::chart ? Step::inward : Step::previous;
    case Qt::Key_Right:
        if (area == Area::chart) return Step::next;
        break;
    case Qt::Key_Left:
        if (area == Area::chart) return Step::previous;
        break;
    default:
        break;
    }
    return std::nullopt;
}

std::optional<SegmentKey> ReportKeys::stepInChart(const SunburstLayout& layout, std::optional<SegmentKey> current,
                                                  Step step) {
    const auto& rings = layout.rings();
    if (rings.empty() || rings.front().empty()) return std::nullopt;
    const std::optional<SunburstSegment> from = current ? layout.segment(*current) : std::nullopt;
    // A depth outside 1 to rings.size() has no ring to move in, so it is treated like no
    // selection.
    if (!from || from->depth < 1 || size_t(from->depth) > rings.size())
        return step == Step::previous ? rings.front().back().key : rings.front().front().key;
    const std::vector<SunburstSegment>& ring = rings[size_t(from->depth - 1)];
    const auto at = std::find_if(ring.begin(), ring.end(),
                                 [&](const SunburstSegment& segment) { return segment.key == from->key; });
    const auto index = size_t(at - ring.begin());
    switch (step) {
    case Step::next:
        // Both directions wrap: in a ring of 4, next from index 3 gives 0, and previous from 0
        // gives (0 + 4 - 1) % 4 = 3.
        return ring[(index + 1) % ring.size()].key;
    case Step::previous:
        return ring[(index + ring.size() - 1) % ring.size()].key;
    case Step::outward: {
        if (size_t(from->depth) >= rings.size()) return from->key;
        const std::vector<SunburstSegment>& outer = rings[size_t(from->depth)];
        // Takes the first outer segment starting at or after the current start; it is accepted
        // only if it also ends within the current range. Example: from 0.2 to 0.5, an outer
        // segment from 0.2 to 0.35 is chosen, while one from 0.6 to 0.7 leaves the selection where
        // it was.
        const auto inside = std::find_if(outer.begin(), outer.end(), [&](const SunburstSegment& segment) {
            return segment.start >= from->start - angleSlack;
        });
        if (inside == outer.end() || inside->end > from->end + angleSlack) return from->key;
        return inside->key;
    }
    case Step::inward: {
        if (from->depth <= 1) return from->key;
        // Hit-tests the ring one level in at the middle angle of the current segment: 0.2 to 0.5
        // tests 0.35.
        const std::optional<SunburstSegment> holder = layout.hitTest(from->depth - 1, (from->start + from->end) / 2);
        return holder ? holder->key : from->key;
    }
    }
    return from->key;
}

std::optional<SegmentKey> ReportKeys::stepInList(const std::vector<SegmentKey>& rows,
                                                 std::optional<SegmentKey> current, Step step) {
    if (rows.empty()) return std::nullopt;
    const auto at = current ? std::find(rows.begin(), rows.end(), *current) : rows.end();
    if (at == rows.end()) {
        if (step == Step::next) return rows.front();
        if (step == Step::previous) return rows.back();
        // Without a usable selection, outward and inward keep `current` unchanged, even when it is
        // not among the rows.
        return current;
    }
    // Unlike the chart, the list does not wrap: next on the last row and previous on the first row
    // stay put.
    if (step == Step::next) return std::next(at) == rows.end() ? *at : *std::next(at);
    if (step == Step::previous) return at == rows.begin() ? *at : *std::prev(at);
    return *at;
}

} // namespace hv
