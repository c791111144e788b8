#pragma once

#include "tree/Arena.h"
#include "tree/Node.h"
#include "tree/NodeRef.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace hv {

class FileTree;

/// A tree's records and names as they were when it was taken, readable from any thread while the tree goes
/// on changing: its arenas copy a record page before they change one it may hold. Taking it costs a copy of
/// the arenas' page tables, not a walk of the records. Move-only.
class FrozenTree {
public:
    /// Freezes `tree` as it is now. Throws std::bad_alloc when the page tables do not fit in memory.
    explicit FrozenTree(const FileTree& tree);
    FrozenTree(FrozenTree&&) noexcept = default;
    FrozenTree& operator=(FrozenTree&&) noexcept = default;
    FrozenTree(const FrozenTree&) = delete;
    FrozenTree& operator=(const FrozenTree&) = delete;

    /// The record of `ref`, a ref of the tree when it was frozen.
    [[nodiscard]] const Node& record(NodeRef ref) const { return m_arenas[ref.arenaId()].node(ref.index()); }
    /// The raw name bytes of `ref`; the view lives as long as this copy.
    [[nodiscard]] std::string_view nameBytes(NodeRef ref) const {
        const Node& n = record(ref);
        return m_arenas[ref.arenaId()].name(n.nameOffset, n.nameLength);
    }
    /// The device the tree's inode numbers are on.
    [[nodiscard]] uint64_t device() const { return m_device; }

private:
    std::vector<Arena::Share> m_arenas;
    uint64_t m_device = 0;
};

} // namespace hv
