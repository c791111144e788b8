/*
 * Works out how the old sunburst picture moves into the new one when the focus changes, and
 * whether two layouts draw the same segments. zoomMap first requires both foci to be live nodes of
 * `tree`. It then tries the zoom-in case (the new focus lies below the old focus in `from`), then
 * the zoom-out case (the old focus lies below the new focus in `to`), and otherwise returns the
 * identity. showsSamePicture compares the sweep, the ring count and every segment's drawn fields,
 * but not the node each segment stands for.
 */
#include "chart/ZoomMap.h"

#include <algorithm>
#include <cmath>

namespace {

// A range narrower than this cannot carry a picture: stretching it would send old segments to infinity.
constexpr double minimumRange = 1e-9;

// A node the tree still shows: a slot of this tree, reachable from the root and not in the Waste bin (nor
// below a folder that is).
bool isLive(const hv::FileTree& tree, hv::NodeRef ref) {
    // The tests short-circuit, so isAttached and ancestry are only asked about a ref that is a
    // valid slot of this tree.
    if (ref.isNone() || !tree.isValid(ref) || !tree.isAttached(ref)) return false;
    // A removed flag on any node of the ancestry makes the whole branch dead.
    for (const hv::NodeRef node : tree.ancestry(ref))
        if (tree.flags(node).contains(hv::NodeFlags::removed)) return false;
    return true;
}

std::optional<ZoomMap> finite(ZoomMap map) {
    // NaN and infinity fail isfinite; a scale of zero or below would collapse or mirror the
    // picture.
    if (!std::isfinite(map.scale) || !std::isfinite(map.offset) || map.scale <= 0) return std::nullopt;
    return map;
}

} // namespace

std::optional<ZoomMap> zoomMap(const hv::SunburstLayout& from, const hv::SunburstLayout& to,
                               const hv::FileTree& tree) {
    const hv::NodeRef oldFocus = from.focus();
    const hv::NodeRef newFocus = to.focus();
    if (!isLive(tree, oldFocus) || !isLive(tree, newFocus)) return std::nullopt;

    // A positive depth means the new focus lies d rings below the old one. Example: old range
    // [0.5, 1.0] with a new sweep of 6 gives scale 12 and offset -6, so 0.5 goes to 0 and 1.0 goes
    // to 6, and the rings move d inwards.
    if (const auto d = from.relativeDepth(newFocus, tree); d && *d > 0) {
        if (const auto range = from.angleRange(newFocus, tree)) {
            const double width = range->upper - range->lower;
            // Written as a negation so that a NaN width is rejected too.
            if (!(width > minimumRange)) return std::nullopt;
            const double scale = to.sweep() / width;
            return finite({scale, -range->lower * scale, -*d});
        }
    }
    if (const auto d = to.relativeDepth(oldFocus, tree); d && *d > 0) {
        if (const auto range = to.angleRange(oldFocus, tree)) {
            const double width = range->upper - range->lower;
            // from.sweep() is the divisor below. Example: range [1, 2] with an old sweep of 4
            // gives scale 0.25 and offset 1, so the old angles 0..4 land in 1..2 and the rings
            // move d outwards.
            if (!(width > minimumRange) || !(from.sweep() > minimumRange)) return std::nullopt;
            return finite({width / from.sweep(), range->lower, *d});
        }
    }
    // Neither focus lies below the other, so nothing moves.
    return ZoomMap{};
}

bool showsSamePicture(const hv::SunburstLayout& from, const hv::SunburstLayout& to,
                      const hv::FileTree& tree) {
    // A differing focus counts only while the old focus is still live; a dead one was moved by a
    // refresh.
    if (from.focus() != to.focus() && isLive(tree, from.focus())) return false;
    // These cheap checks come first, and the ring-count check guarantees that to.rings()[i] exists
    // in the loop.
    if (from.sweep() != to.sweep() || from.rings().size() != to.rings().size()) return false;
    const auto drawnAlike = [](const hv::SunburstSegment& a, const hv::SunburstSegment& b) {
        return a.kind == b.kind && a.depth == b.depth && a.start == b.start && a.end == b.end &&
               a.hue == b.hue && a.size == b.size && a.mergedCount == b.mergedCount &&
               a.key.variant == b.key.variant;
    };
    // The four-iterator std::equal also returns false when two rings differ in length.
    for (size_t i = 0; i < from.rings().size(); ++i)
        if (!std::equal(from.rings()[i].begin(), from.rings()[i].end(), to.rings()[i].begin(),
                        to.rings()[i].end(), drawnAlike))
            return false;
    return true;
}
