#pragma once

#include "base/Prefaulter.h"
#include "base/ZeroedArray.h"
#include "tree/HugePagePool.h"
#include "tree/Node.h"
#include "tree/NodeRef.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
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
    class Share;

    static constexpr uint32_t maxId = 62;
    /// Bytes of a name page.
    static constexpr size_t pageBytes = 262'144;
    static constexpr uint32_t nodesPerPage = 8'192;
    /// Bytes of a record page: nodesPerPage records.
    static constexpr size_t nodePageBytes = sizeof(Node) * nodesPerPage;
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
    /// Bulk appending, for a writer that fills records in order: the free slots from nodeCount() to the end
    /// of their page (at least one; the page is allocated here). The caller constructs records in a prefix of
    /// them and then counts them with commitNodes(). Throws EngineLimitError when the arena is full.
    [[nodiscard]] std::span<Node> nodeSlots();
    /// Counts `count` records constructed in the slots nodeSlots() returned (at most that many).
    void commitNodes(uint32_t count) { m_nodeCount += count; }
    /// Starts filling in bulk: pages are then mapped eight at a time (2 MiB) and faulted in ahead, by
    /// `prefaulter` on its thread when given (the next group is mapped and handed to it when one is
    /// started), else with one call per group. Allocation still follows the records and names appended: at
    /// most one group of each kind is mapped ahead of them. The prefaulter must outlive endBulk().
    void startBulk(Prefaulter* prefaulter);
    /// Ends bulk filling; groups mapped ahead and not started are unmapped. Pages left in a started group
    /// are still used first.
    void endBulk();
    /// For a writer that goes on to fill what it maps (a scan's worker): from now on pages come from `pool`
    /// (see HugePagePool), which the arena's memory holds on to, and each intern table is faulted in whole
    /// when it is made, in huge pages where it is made of whole ones.
    void takePagesFrom(std::shared_ptr<HugePagePool> pool);
    /// Stores name bytes without interning and returns their offset; a name never straddles two pages.
    /// Throws EngineLimitError for a name longer than 65,535 bytes or when the 4 GiB name store is full.
    uint32_t appendName(std::string_view bytes) {
        // Most names fit in the page that the previous name was written to.
        const uint64_t o = m_nameEnd;
        const uint64_t inPage = o & (pageBytes - 1);
        if (inPage != 0 && !bytes.empty() && inPage + bytes.size() <= pageBytes &&
            bytes.size() <= maxNameLength) [[likely]] {
            std::memcpy(m_namePages[o >> namePageShift] + inPage, bytes.data(), bytes.size());
            m_nameEnd = o + bytes.size();
            return static_cast<uint32_t>(o);
        }
        return appendNameToNewPage(bytes);
    }
    /// Like appendName, but names of 1 to 96 bytes are stored once per arena and shared.
    uint32_t internName(std::string_view bytes) { return internName(bytes, internHash(bytes)); }
    /// internName with the name's internHash computed beforehand (it must be that hash).
    uint32_t internName(std::string_view bytes, uint64_t hash);
    /// The intern table's hash of a name (64 bits, every bit well mixed); a caller may compute it ahead of
    /// time.
    [[nodiscard]] static uint64_t internHash(std::string_view bytes);
    /// A hint: starts loading the intern table's slot of a name with this internHash into the cache, so that
    /// interning the name soon does not wait for memory.
    void prefetchIntern(uint64_t hash) const;
    /// Frees the intern table; the names stay. A later internName starts a new, empty table.
    void releaseInternTable();

    /// The record at `index`, to change it; the index must be below nodeCount() as seen by the appender.
    /// While a Share may hold the record's page, the page is copied first, so the share never sees it change.
    [[nodiscard]] Node& node(uint32_t index) {
        if (m_shared) [[unlikely]]
            ownPage(index >> nodePageShift);
        return m_nodePages[index >> nodePageShift][index & (nodesPerPage - 1)];
    }
    [[nodiscard]] const Node& node(uint32_t index) const { return nodeIn(m_nodePages.get(), index); }
    /// The name bytes at `offset`; valid as long as the arena lives.
    [[nodiscard]] std::string_view name(uint32_t offset, uint16_t length) const {
        return nameIn(m_namePages.get(), offset, length);
    }

    /// The records [0, nodeCount()) and names [0, nameEnd()) as they are now, for reading on any thread while
    /// this arena goes on (or after it is gone): the share keeps the pages' memory, names below nameEnd()
    /// are never written again, and the arena copies a record page before it changes it while a share may
    /// hold it (appends past the shared count go in place). Costs a copy of the page tables' used parts.
    /// Owner thread only; not between a mark and its rollback.
    [[nodiscard]] Share share() const;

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
    // Lookups in a page table, the arena's own or a share's copy of it.
    [[nodiscard]] static const Node& nodeIn(Node* const* pages, uint32_t index) {
        return pages[index >> nodePageShift][index & (nodesPerPage - 1)];
    }
    [[nodiscard]] static std::string_view nameIn(uint8_t* const* pages, uint32_t offset, uint16_t length) {
        if (length == 0) return {};
        return {reinterpret_cast<const char*>(pages[offset >> namePageShift]) + (offset & (pageBytes - 1)),
                length};
    }

    void growInternTable();
    /// A new intern table of `capacity` slots holding the old one's names that lie below `nameEnd`.
    void rebuildInternTable(size_t capacity, uint64_t nameEnd);
    /// Puts `slot` in the first free slot from index `start` on.
    void placeSlot(uint64_t slot, uint64_t start);
    [[nodiscard]] uint64_t reserveNameOffset(size_t length) const;
    uint32_t appendNameToNewPage(std::string_view bytes);
    /// A page for records (`names` false) or names: a mapping of its own, or the next page of the current
    /// group when populating.
    [[nodiscard]] void* allocatePage(bool names);
    /// Copies the record page `slot` when a live share may hold it (it was there when the latest share was
    /// taken), into a spare page when there is one. When no share is left, pages copied away from earlier
    /// become spares, intact (a few; share() gives the rest back to the system).
    void ownPage(uint32_t slot);
    void dropRetiredPages() const;

    uint32_t m_id;
    // The tables come zeroed from the kernel: a small arena touches one page of each.
    ZeroedArray<Node*> m_nodePages;    ///< pages [0, m_allocatedNodePages) allocated, in order
    ZeroedArray<uint8_t*> m_namePages; ///< a name that skips a page's end may leave a gap
    bool m_bulk = false;
    HugePagePool* m_pool = nullptr; ///< held by m_memory
    Prefaulter* m_prefaulter = nullptr;
    struct Mapping {
        void* base;
        size_t bytes;
    };
    /// Every mapping that holds pages, unmapped when the arena and every Share of it are gone; and the
    /// number of live shares.
    struct Memory;
    std::shared_ptr<Memory> m_memory;
    /// Shares were taken: node() checks whether its page must be copied first.
    mutable bool m_shared = false;
    /// Counts the shares taken; a record page with an older number may be held by a live one.
    mutable uint32_t m_shareSerial = 0;
    ZeroedArray<uint32_t> m_nodePageSerial;    ///< per record page: m_shareSerial when it was made or copied
    mutable std::vector<Node*> m_retiredPages; ///< copied away from; may still be held by a share
    struct Group {
        uint8_t* next = nullptr;
        uint32_t pagesLeft = 0;
        uint8_t* ahead = nullptr; ///< the next group, mapped and being faulted in
    };
    Group m_groups[2]; ///< the groups pages are taken from: records, names
    /// A group holds eight pages of its kind.
    static constexpr size_t groupPages = 8;
    [[nodiscard]] static constexpr size_t pageBytesOf(bool names) {
        return names ? pageBytes : nodePageBytes;
    }
    [[nodiscard]] static constexpr size_t groupBytesOf(bool names) { return groupPages * pageBytesOf(names); }
    /// A new zeroed mapping of `bytes`, recorded in m_memory. Throws std::bad_alloc.
    [[nodiscard]] void* map(size_t bytes);
    [[nodiscard]] uint8_t* mapGroup(bool names);
    uint32_t m_nodeCount = 0;
    uint64_t m_nameEnd = 0;
    uint32_t m_allocatedNodePages = 0;
    uint32_t m_allocatedNamePages = 0;
    ZeroedArray<uint64_t> m_internSlots;
    size_t m_internCapacity = 0; ///< a power of two
    unsigned m_internShift = 64; ///< a hash's first slot is its top log2(m_internCapacity) bits
    size_t m_internCount = 0;
};

/// What Arena::share() hands out: the arena's records and names as they were. Move-only; any thread.
class Arena::Share {
public:
    Share() = default;
    ~Share();
    Share(Share&& other) noexcept = default;
    Share& operator=(Share&& other) noexcept;
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    [[nodiscard]] uint32_t nodeCount() const { return m_nodeCount; }
    /// Record `index` (below nodeCount()).
    [[nodiscard]] const Node& node(uint32_t index) const { return nodeIn(m_nodePages.data(), index); }
    /// The name bytes at `offset` (of a shared record).
    [[nodiscard]] std::string_view name(uint32_t offset, uint16_t length) const {
        return nameIn(m_namePages.data(), offset, length);
    }

private:
    friend class Arena;
    void release();
    std::shared_ptr<Memory> m_memory;
    std::vector<Node*> m_nodePages;
    std::vector<uint8_t*> m_namePages;
    uint32_t m_nodeCount = 0;
};

} // namespace hv
