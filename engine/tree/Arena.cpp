#include "tree/Arena.h"

#include "tree/EngineLimitError.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace hv {

namespace {

constexpr uint64_t fnvOffset = 0xCBF29CE484222325ull;
constexpr uint64_t fnvPrime = 0x100000001B3ull;

uint64_t mixedHash(std::string_view bytes) {
    uint64_t h = fnvOffset;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= fnvPrime;
    }
    return (h ^ (h >> 32)) * 0xD6E8FEB86659FD93ull;
}

constexpr uint64_t probeStart(uint64_t mixed) {
    return mixed ^ (mixed >> 29);
}
constexpr uint16_t tagOf(uint64_t mixed) {
    return static_cast<uint16_t>(mixed >> 48);
}
constexpr uint32_t slotOffset(uint64_t slot) {
    return static_cast<uint32_t>((slot >> 32) - 1);
}
constexpr uint16_t slotLength(uint64_t slot) {
    return static_cast<uint16_t>(slot >> 16);
}

/// Every node page starts with the count of its holders (the arena, and each NodeShare of it).
struct alignas(32) NodePageHeader {
    std::atomic<uint32_t> holders{1};
};
static_assert(sizeof(NodePageHeader) == 32, "the records after the header stay 32-byte aligned");

NodePageHeader& headerOf(Node* page) {
    return *reinterpret_cast<NodePageHeader*>(reinterpret_cast<char*>(page) - sizeof(NodePageHeader));
}

Node* allocateNodePage() {
    void* p = std::malloc(sizeof(NodePageHeader) + Arena::nodesPerPage * sizeof(Node));
    if (!p) throw std::bad_alloc();
    new (p) NodePageHeader();
    return reinterpret_cast<Node*>(static_cast<char*>(p) + sizeof(NodePageHeader));
}

void releaseNodePage(Node* page) {
    NodePageHeader& header = headerOf(page);
    // acq_rel: a holder's reads of the page happen before whoever frees or rewrites it.
    if (header.holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    header.~NodePageHeader();
    std::free(&header);
}

template <typename T>
T* allocateRaw(size_t count) {
    void* p = std::malloc(count * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
}

} // namespace

Arena::Arena(uint32_t id) : m_id(id) {
    if (id > maxId) throw EngineLimitError("a tree holds at most 63 arenas");
    m_nodePages = ZeroedArray<Node*>(nodePageTableSize);
    m_names = std::make_shared<NamePages>();
    m_namePageTable = m_names->m_table.get();
}

Arena::~Arena() {
    for (uint32_t i = 0; i < m_allocatedNodePages; ++i)
        releaseNodePage(m_nodePages[i]);
    releaseRetiredPages();
}

Arena::NamePages::~NamePages() {
    for (uint32_t i = 0; i < m_pageEnd; ++i)
        std::free(m_table[i]);
}

Arena::NodeShare Arena::shareNodes() const {
    releaseRetiredPages();
    NodeShare share;
    share.m_count = m_nodeCount;
    share.m_pages.assign(m_nodePages.get(), m_nodePages.get() + m_allocatedNodePages);
    for (Node* page : share.m_pages)
        headerOf(page).holders.fetch_add(1, std::memory_order_relaxed);
    m_pagesShared = true;
    return share;
}

void Arena::ownPage(Node*& page) {
    if (!page || headerOf(page).holders.load(std::memory_order_acquire) == 1) return;
    Node* copy = allocateNodePage();
    std::memcpy(static_cast<void*>(copy), page, nodesPerPage * sizeof(Node));
    // The old page is let go only at the next share: a reference the caller took into it earlier in the
    // same operation stays readable.
    m_retiredPages.push_back(page);
    page = copy;
}

void Arena::releaseRetiredPages() const {
    for (Node* page : m_retiredPages)
        releaseNodePage(page);
    m_retiredPages.clear();
}

Arena::NodeShare::~NodeShare() {
    release();
}

Arena::NodeShare::NodeShare(NodeShare&& other) noexcept
    : m_pages(std::move(other.m_pages)), m_count(std::exchange(other.m_count, 0)) {
    other.m_pages.clear();
}

Arena::NodeShare& Arena::NodeShare::operator=(NodeShare&& other) noexcept {
    if (this != &other) {
        release();
        m_pages = std::move(other.m_pages);
        other.m_pages.clear();
        m_count = std::exchange(other.m_count, 0);
    }
    return *this;
}

void Arena::NodeShare::release() {
    for (Node* page : m_pages)
        releaseNodePage(page);
    m_pages.clear();
    m_count = 0;
}

NodeRef Arena::appendNode(const Node& node) {
    const uint32_t i = m_nodeCount;
    if (i >= maxNodes) throw EngineLimitError("an arena holds at most 67,108,864 nodes");
    Node*& page = m_nodePages[i >> nodePageShift];
    if (!page) {
        page = allocateNodePage();
        ++m_allocatedNodePages;
    }
    new (page + (i & (nodesPerPage - 1))) Node(node);
    m_nodeCount = i + 1;
    return NodeRef(m_id, i);
}

uint64_t Arena::reserveNameOffset(size_t length) const {
    if (length > maxNameLength) throw EngineLimitError("a name is at most 65,535 bytes");
    uint64_t o = m_nameEnd;
    if ((o & (pageBytes - 1)) + length > pageBytes) o = (o & ~uint64_t(pageBytes - 1)) + pageBytes;
    if ((o >> namePageShift) >= namePageTableSize)
        throw EngineLimitError("an arena holds at most 4 GiB of names");
    return o;
}

uint32_t Arena::appendName(std::string_view bytes) {
    const uint64_t o = reserveNameOffset(bytes.size());
    if (!bytes.empty()) {
        uint8_t*& page = m_namePageTable[o >> namePageShift];
        if (!page) {
            page = allocateRaw<uint8_t>(pageBytes);
            ++m_allocatedNamePages;
            m_names->m_pageEnd = std::max(m_names->m_pageEnd, uint32_t(o >> namePageShift) + 1);
        }
        std::memcpy(page + (o & (pageBytes - 1)), bytes.data(), bytes.size());
    }
    m_nameEnd = o + bytes.size();
    return static_cast<uint32_t>(o);
}

uint64_t Arena::internHash(std::string_view bytes) {
    return mixedHash(bytes);
}

uint32_t Arena::internName(std::string_view bytes, uint64_t mixed) {
    if (bytes.empty() || bytes.size() > maxInternedLength) return appendName(bytes);
    if (m_internCount * 10 >= m_internCapacity * 7) growInternTable();

    const uint16_t tag = tagOf(mixed);
    const uint64_t mask = m_internCapacity - 1;
    for (uint64_t i = probeStart(mixed) & mask;; i = (i + 1) & mask) {
        const uint64_t slot = m_internSlots[i];
        if (slot == 0) {
            const uint32_t offset = appendName(bytes);
            m_internSlots[i] = (uint64_t(offset) + 1) << 32 | uint64_t(bytes.size()) << 16 | tag;
            ++m_internCount;
            return offset;
        }
        if (uint16_t(slot) == tag && slotLength(slot) == bytes.size() &&
            name(slotOffset(slot), slotLength(slot)) == bytes)
            return slotOffset(slot);
    }
}

void Arena::prefetchIntern(uint64_t hash) const {
    if (m_internSlots) __builtin_prefetch(&m_internSlots[probeStart(hash) & (m_internCapacity - 1)]);
}

void Arena::placeSlot(uint64_t slot, uint64_t probe) {
    const uint64_t mask = m_internCapacity - 1;
    uint64_t i = probe & mask;
    while (m_internSlots[i] != 0)
        i = (i + 1) & mask;
    m_internSlots[i] = slot;
    ++m_internCount;
}

void Arena::growInternTable() {
    const size_t oldCapacity = m_internCapacity;
    auto old = std::move(m_internSlots);
    m_internCapacity = std::max<size_t>(oldCapacity * 2, minInternCapacity);
    m_internSlots = ZeroedArray<uint64_t>(m_internCapacity);
    m_internCount = 0;
    for (size_t i = 0; i < oldCapacity; ++i) {
        if (const uint64_t slot = old[i])
            placeSlot(slot, probeStart(mixedHash(name(slotOffset(slot), slotLength(slot)))));
    }
}

void Arena::releaseInternTable() {
    m_internSlots.reset();
    m_internCapacity = 0;
    m_internCount = 0;
}

void Arena::rollback(Mark mark) {
    if (mark.nodeCount < m_nodeCount) m_nodeCount = mark.nodeCount;
    if (mark.nameEnd >= m_nameEnd) return;
    m_nameEnd = mark.nameEnd;
    if (!m_internSlots) return;
    auto old = std::move(m_internSlots);
    m_internSlots = ZeroedArray<uint64_t>(m_internCapacity);
    m_internCount = 0;
    for (size_t i = 0; i < m_internCapacity; ++i) {
        const uint64_t slot = old[i];
        if (slot != 0 && slotOffset(slot) < mark.nameEnd)
            placeSlot(slot, probeStart(mixedHash(name(slotOffset(slot), slotLength(slot)))));
    }
}

} // namespace hv
