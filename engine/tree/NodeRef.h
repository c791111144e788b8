#pragma once

#include <compare>
#include <cstdint>
#include <functional>

namespace hv {

/// Handle of one node of a FileTree: arena id in the top 6 bits, record index in the low 26.
/// A plain number: it owns nothing and means something only within the tree that made it.
struct NodeRef {
    static constexpr uint32_t indexBits = 26;
    static constexpr uint32_t indexMask = (1u << indexBits) - 1;
    static constexpr uint32_t noneRaw = 0xFFFFFFFFu;

    uint32_t raw = noneRaw;

    /// The missing ref (NodeRef::none()); compares greater than every valid ref.
    constexpr NodeRef() = default;
    /// Wraps a raw value without checks.
    constexpr explicit NodeRef(uint32_t rawValue) : raw(rawValue) {}
    constexpr NodeRef(uint32_t arenaId, uint32_t index) : raw((arenaId << indexBits) | (index & indexMask)) {}

    [[nodiscard]] static constexpr NodeRef none() { return NodeRef(); }
    [[nodiscard]] constexpr bool isNone() const { return raw == noneRaw; }
    [[nodiscard]] constexpr uint32_t arenaId() const { return raw >> indexBits; }
    [[nodiscard]] constexpr uint32_t index() const { return raw & indexMask; }

    /// The ref `offset` records further on in the same arena (child blocks are contiguous).
    [[nodiscard]] constexpr NodeRef advanced(uint32_t offset) const { return NodeRef(raw + offset); }

    friend constexpr bool operator==(NodeRef, NodeRef) = default;
    friend constexpr auto operator<=>(NodeRef a, NodeRef b) { return a.raw <=> b.raw; }
};

} // namespace hv

template <>
struct std::hash<hv::NodeRef> {
    size_t operator()(hv::NodeRef ref) const noexcept { return std::hash<uint32_t>{}(ref.raw); }
};
