#pragma once

#include <cstdint>
#include <initializer_list>

namespace hv {

/// The 16-bit flag set of a node.
struct NodeFlags {
    uint16_t rawValue = 0;

    constexpr NodeFlags() = default;
    constexpr explicit NodeFlags(uint16_t raw) : rawValue(raw) {}
    constexpr NodeFlags(std::initializer_list<NodeFlags> members) {
        for (NodeFlags m : members)
            rawValue |= m.rawValue;
    }

    static const NodeFlags directory;         ///< a folder, mount points included
    static const NodeFlags restricted;        ///< the folder could not be opened; no children
    static const NodeFlags mountPoint;        ///< root of another file system
    static const NodeFlags hardLinkDuplicate; ///< a later link of a file already counted; size 0
    static const NodeFlags symlink;           ///< a symbolic link, never followed
    static const NodeFlags partial;           ///< the listing broke off; children read before stay
    static const NodeFlags removed;           ///< in the Waste bin; ancestors do not count it
    static const NodeFlags otherVolume;       ///< mount point counted with a fixed size
    /// A file that had other links (a link count above 1) when last read, or that the tree found to share
    /// its object with another of its files; kept once set. Every file of a tree that shares its object with
    /// another carries it, so an archive's reader finds them without looking at every file.
    static const NodeFlags linked;

    [[nodiscard]] constexpr bool contains(NodeFlags other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    [[nodiscard]] constexpr bool intersects(NodeFlags other) const {
        return (rawValue & other.rawValue) != 0;
    }
    [[nodiscard]] constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr void insert(NodeFlags other) { rawValue |= other.rawValue; }
    constexpr void remove(NodeFlags other) { rawValue &= static_cast<uint16_t>(~other.rawValue); }

    friend constexpr NodeFlags operator|(NodeFlags a, NodeFlags b) {
        return NodeFlags(static_cast<uint16_t>(a.rawValue | b.rawValue));
    }
    friend constexpr NodeFlags operator&(NodeFlags a, NodeFlags b) {
        return NodeFlags(static_cast<uint16_t>(a.rawValue & b.rawValue));
    }
    friend constexpr NodeFlags operator-(NodeFlags a, NodeFlags b) {
        return NodeFlags(static_cast<uint16_t>(a.rawValue & ~b.rawValue));
    }
    friend constexpr bool operator==(NodeFlags, NodeFlags) = default;
};

inline constexpr NodeFlags NodeFlags::directory{uint16_t(0x1)};
inline constexpr NodeFlags NodeFlags::restricted{uint16_t(0x2)};
inline constexpr NodeFlags NodeFlags::mountPoint{uint16_t(0x4)};
inline constexpr NodeFlags NodeFlags::hardLinkDuplicate{uint16_t(0x8)};
inline constexpr NodeFlags NodeFlags::symlink{uint16_t(0x10)};
inline constexpr NodeFlags NodeFlags::partial{uint16_t(0x20)};
inline constexpr NodeFlags NodeFlags::removed{uint16_t(0x40)};
inline constexpr NodeFlags NodeFlags::otherVolume{uint16_t(0x80)};
inline constexpr NodeFlags NodeFlags::linked{uint16_t(0x100)};

} // namespace hv
