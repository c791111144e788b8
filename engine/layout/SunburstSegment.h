#pragma once

#include "tree/NodeRef.h"
#include "layout/SegmentKey.h"

#include <cstdint>
#include <optional>

namespace hv {

/// One angular segment of a sunburst ring: a node, the merged small children of a folder, or hidden space.
struct SunburstSegment {
    enum class Kind : uint8_t {
        directory,      ///< a node with the directory flag
        file,           ///< any other node, symbolic links included
        smallerObjects, ///< children too thin to draw, merged
        hiddenSpace,    ///< bytes on the volume that the tree does not contain
    };

    SegmentKey key;
    Kind kind = Kind::file;
    int depth = 0;                      ///< ring number; 1 is the innermost ring around the centre
    double start = 0;                   ///< radians from the layout's zero angle
    double end = 0;                     ///< radians; start <= end
    double hue = 0;                     ///< 0...1, centre of the segment's hue band
    uint64_t size = 0;                  ///< bytes the segment stands for
    int mergedCount = 0;                ///< children merged into a smallerObjects segment, else 0
    std::optional<NodeRef> firstMerged; ///< largest merged child of a smallerObjects segment, else none

    /// The node of a `node` key; none for the synthetic segments.
    [[nodiscard]] std::optional<NodeRef> node() const {
        if (key.variant != SegmentKey::Variant::node) return std::nullopt;
        return key.ref;
    }
    [[nodiscard]] double span() const { return end - start; }

    friend bool operator==(const SunburstSegment&, const SunburstSegment&) = default;
};

} // namespace hv
