#pragma once

#include "tree/NodeRef.h"

#include <cstdint>
#include <functional>

namespace hv {

/// Identity of one segment of a sunburst layout; equal and hashable by variant and node.
struct SegmentKey {
    enum class Variant : uint8_t {
        node,    ///< the segment of one node
        smaller, ///< the merged small children of `ref`
        hidden,  ///< the hidden-space segment; `ref` is none
    };

    Variant variant = Variant::hidden;
    NodeRef ref;

    [[nodiscard]] static constexpr SegmentKey node(NodeRef ref) { return {Variant::node, ref}; }
    [[nodiscard]] static constexpr SegmentKey smaller(NodeRef parent) { return {Variant::smaller, parent}; }
    [[nodiscard]] static constexpr SegmentKey hidden() { return {Variant::hidden, NodeRef::none()}; }

    friend constexpr bool operator==(SegmentKey, SegmentKey) = default;
};

} // namespace hv

template <>
struct std::hash<hv::SegmentKey> {
    size_t operator()(hv::SegmentKey key) const noexcept {
        return std::hash<uint64_t>{}((uint64_t(key.variant) << 32) | key.ref.raw);
    }
};
