#pragma once

#include "base/ZeroedArray.h"
#include "tree/Node.h"
#include "tree/NodeRef.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace hv {

/// One writer's paged store of node records and name bytes, with an intern table that keeps each short name
/// once. Pages never move once allocated, so refs and name offsets stay valid while the arena grows; the
/// arena owns its pages and frees them all when it is destroyed.
///
/// No lock: one thread appends; another may write fields of records it was handed refs to.
class Arena {
public:
    class NamePages;
    class NodeShare;

    static constexpr uint32_t maxId = 62;
    static constexpr size_t pageBytes = 262'144;
    static constexpr uint32_t nodesPerPage = 8'192;
    static constexpr uint32_t nodePageShift = 13;
    static constexpr uint32_t nodePageTableSize = 8'192;
    static constexpr uint32_t namePageTableSize = 16'384;
    static constexpr uint32_t namePageShift = 18;
    static constexpr uint64_t maxNodes = uint64_t(nodesPerPage) * nodePageTableSize; // 67,108,864
    static constexpr size_t maxNameLength = 65'535;
    static constexpr size_t maxInternedLength = 96;
    static constexpr uint32_t minInternCapacity = 16'384;

    /// A point to roll back to: what was appended after it can be discarded.
    struct Mark {
        uint32_t nodeCount = 0;
        uint64_t nameEnd = 0;
    };

    /// An empty arena with both page tables and no pages. Throws EngineLimitError for an id above 62.
    explicit Arena(uint32_t id);
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    /// Appends one record and returns its ref. Throws EngineLimitError when the arena holds maxNodes records.
    NodeRef appendNode(const Node& node);
    /// Stores name bytes without interning and returns their offset; a name never straddles two pages.
    /// Throws EngineLimitError for a name longer than 65,535 bytes or when the 4 GiB name store is full.
    uint32_t appendName(std::string_view bytes);
    /// Like appendName, but names of 1 to 96 bytes are stored once per arena and shared.
    uint32_t internName(std::string_view bytes) { return internName(bytes, internHash(bytes)); }
    /// internName with the name's internHash computed beforehand (it must be that hash).
    uint32_t internName(std::string_view bytes, uint64_t hash);
    /// The intern table's hash of a name (64-bit FNV-1a, mixed); a caller may compute it ahead of time.
    [[nodiscard]] static uint64_t internHash(std::string_view bytes);
    /// A hint: starts loading the intern table's slot of a name with this internHash into the cache, so that
    /// interning the name soon does not wait for memory.
    void prefetchIntern(uint64_t hash) const;
    /// Frees the intern table; the names stay. A later internName starts a new, empty table.
    void releaseInternTable();

    /// The record at `index`, to change it; the index must be below nodeCount() as seen by the appender.
    /// A page that a NodeShare still holds is copied first, so the share never sees the change.
    [[nodiscard]] Node& node(uint32_t index) {
        Node*& page = m_nodePages[index >> nodePageShift];
        if (m_pagesShared) [[unlikely]]
            ownPage(page);
        return page[index & (nodesPerPage - 1)];
    }
    [[nodiscard]] const Node& node(uint32_t index) const {
        return m_nodePages[index >> nodePageShift][index & (nodesPerPage - 1)];
    }
    /// The name bytes at `offset`; valid as long as the arena lives.
    [[nodiscard]] std::string_view name(uint32_t offset, uint16_t length) const {
        if (length == 0) return {};
        return {reinterpret_cast<const char*>(m_namePageTable[offset >> namePageShift]) +
                    (offset & (pageBytes - 1)),
                length};
    }

    /// The name pages, shared with the caller: they stay allocated while either holds them. Name bytes
    /// below nameEnd() are never written again (appends go past it; rollback only discards what was
    /// appended after a mark, and no one shares the pages between a mark and its rollback), so the holder
    /// may read them from any thread while this arena goes on appending.
    [[nodiscard]] std::shared_ptr<const NamePages> sharedNamePages() const { return m_names; }
    /// The records [0, nodeCount()) as they are now, for reading on any thread while this arena goes on:
    /// the share holds their pages, and the arena copies a held page before it changes a record on it
    /// (appends past the shared count go in place). Costs one counter per page. Owner thread only.
    [[nodiscard]] NodeShare shareNodes() const;

    [[nodiscard]] uint32_t id() const { return m_id; }
    [[nodiscard]] uint32_t nodeCount() const { return m_nodeCount; }
    [[nodiscard]] uint64_t nameEnd() const { return m_nameEnd; }
    [[nodiscard]] uint32_t allocatedNodePages() const { return m_allocatedNodePages; }
    [[nodiscard]] uint32_t allocatedNamePages() const { return m_allocatedNamePages; }
    [[nodiscard]] size_t internCapacity() const { return m_internCapacity; }
    [[nodiscard]] size_t internCount() const { return m_internCount; }
    [[nodiscard]] bool hasInternTable() const { return bool(m_internSlots); }
    /// Records that can still be appended.
    [[nodiscard]] uint64_t nodeRoom() const { return maxNodes - m_nodeCount; }

    [[nodiscard]] Mark mark() const { return {m_nodeCount, m_nameEnd}; }
    /// Discards every record and name appended after `mark` (pages stay allocated). Interned names past
    /// the mark are dropped from the intern table so they are never handed out again.
    void rollback(Mark mark);

private:
    void ownPage(Node*& page);
    void releaseRetiredPages() const;
    void growInternTable();
    void placeSlot(uint64_t slot, uint64_t probe);
    [[nodiscard]] uint64_t reserveNameOffset(size_t length) const;

    uint32_t m_id;
    // The tables come zeroed from the kernel: a small arena touches one page of each.
    ZeroedArray<Node*> m_nodePages; ///< pages [0, m_allocatedNodePages), each counting its holders
    /// A NodeShare was made: node() checks whether its page is still held before handing it out.
    mutable bool m_pagesShared = false;
    /// Shared pages this arena stopped using (it copied them to write); released at the next share.
    mutable std::vector<Node*> m_retiredPages;
    std::shared_ptr<NamePages> m_names;
    uint8_t** m_namePageTable = nullptr; ///< m_names' table, read on every name lookup
    uint32_t m_nodeCount = 0;
    uint64_t m_nameEnd = 0;
    uint32_t m_allocatedNodePages = 0;
    uint32_t m_allocatedNamePages = 0;
    ZeroedArray<uint64_t> m_internSlots;
    size_t m_internCapacity = 0;
    size_t m_internCount = 0;
};

/// Records of an arena shared for reading (see Arena::shareNodes). Move-only; releases its pages when it
/// goes, on any thread.
class Arena::NodeShare {
public:
    NodeShare() = default;
    ~NodeShare();
    NodeShare(NodeShare&& other) noexcept;
    NodeShare& operator=(NodeShare&& other) noexcept;
    NodeShare(const NodeShare&) = delete;
    NodeShare& operator=(const NodeShare&) = delete;

    [[nodiscard]] uint32_t count() const { return m_count; }
    /// Record `index` (below count()) as it was when shared.
    [[nodiscard]] const Node& operator[](uint32_t index) const {
        return m_pages[index >> nodePageShift][index & (nodesPerPage - 1)];
    }

private:
    friend class Arena;
    void release();
    std::vector<Node*> m_pages;
    uint32_t m_count = 0;
};

/// The name store of an arena: a page table and its pages, freed when the last holder lets go.
class Arena::NamePages {
public:
    NamePages() : m_table(namePageTableSize) {}
    ~NamePages();
    NamePages(const NamePages&) = delete;
    NamePages& operator=(const NamePages&) = delete;

    /// The name bytes at `offset` (below the nameEnd() of the arena when it was shared).
    [[nodiscard]] std::string_view name(uint32_t offset, uint16_t length) const {
        if (length == 0) return {};
        return {reinterpret_cast<const char*>(m_table[offset >> namePageShift]) + (offset & (pageBytes - 1)),
                length};
    }

private:
    friend class Arena;
    ZeroedArray<uint8_t*> m_table; ///< pages below m_pageEnd may be allocated (malloc)
    uint32_t m_pageEnd = 0;
};

} // namespace hv
