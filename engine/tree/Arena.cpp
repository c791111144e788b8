#include "tree/Arena.h"

#include "tree/EngineLimitError.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <sys/mman.h>
#include <utility>

namespace hv {

namespace {

// The product's two halves folded together: every output bit depends on every input bit.
inline uint64_t fold(uint64_t a, uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

inline uint64_t load64(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint64_t load32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Eight bytes a step; the last word overlaps the one before it instead of copying a short tail byte by byte,
// which would cost most of the gain on names of a dozen bytes.
uint64_t mixedHash(std::string_view bytes) {
    constexpr uint64_t k0 = 0x9E3779B97F4A7C15ull, k1 = 0xD6E8FEB86659FD93ull;
    const char* p = bytes.data();
    size_t n = bytes.size();
    uint64_t h = k0 ^ n;
    if (n >= 8) {
        for (; n > 8; p += 8, n -= 8)
            h = fold(h ^ load64(p), k1);
        h = fold(h ^ load64(p + n - 8), k1);
    } else if (n >= 4) {
        h = fold(h ^ (load32(p) << 32 | load32(p + n - 4)), k1);
    } else if (n > 0) {
        const auto byte = [p](size_t i) { return uint64_t(static_cast<unsigned char>(p[i])); };
        h = fold(h ^ (byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1)), k1);
    }
    return fold(h, k0);
}

// A slot: (offset + 1) in the high 32 bits, the name's length in the next 7 (interned names are at most 96
// bytes), then the top 25 bits of its hash. A table of 2^k slots starts probing at the hash's top k bits, so
// up to 2^25 slots a bigger table places every slot again from what the slot holds, without the name.
constexpr unsigned slotHashBits = 25;
constexpr uint64_t slotHashMask = (uint64_t(1) << slotHashBits) - 1;
constexpr uint32_t slotHashOf(uint64_t mixed) {
    return static_cast<uint32_t>(mixed >> (64 - slotHashBits));
}
constexpr uint32_t slotOffset(uint64_t slot) {
    return static_cast<uint32_t>((slot >> 32) - 1);
}
constexpr uint16_t slotLength(uint64_t slot) {
    return static_cast<uint16_t>((slot >> slotHashBits) & 0x7F);
}
constexpr uint64_t makeSlot(uint32_t offset, size_t length, uint64_t mixed) {
    return (uint64_t(offset) + 1) << 32 | uint64_t(length) << slotHashBits | slotHashOf(mixed);
}
static_assert(Arena::maxInternedLength < 128, "a slot keeps an interned name's length in 7 bits");

// Record pages copied away from that are kept for the next copies: a collect and its uncollect copy the same
// few pages each time, and where the first write to each small page of a fresh one traps to the host (shadow
// page tables), a page written before costs only the copy.
constexpr size_t keptSpares = 16;

// Moves pages from `retired` to `spare` while it holds fewer than keptSpares.
void keepSpares(std::vector<Node*>& retired, std::vector<Node*>& spare) {
    while (!retired.empty() && spare.size() < keptSpares) {
        spare.push_back(retired.back());
        retired.pop_back();
    }
}

} // namespace

struct Arena::Memory {
    std::vector<Mapping> mappings;
    std::atomic<uint32_t> liveShares{0};
    /// Record pages copied away from that no share holds any more, written before: the next copies go there.
    /// Owner thread only.
    std::vector<Node*> spare;
    /// Where the pages come from besides `mappings`, when the arena was given one.
    std::shared_ptr<HugePagePool> pool;

    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    ~Memory() {
        for (const Mapping& m : mappings)
            ::munmap(m.base, m.bytes);
    }
};

Arena::Arena(uint32_t id) : m_id(id) {
    if (id > maxId) throw EngineLimitError("a tree holds at most 63 arenas");
    m_nodePages = ZeroedArray<Node*>(nodePageTableSize);
    m_namePages = ZeroedArray<uint8_t*>(namePageTableSize);
    m_nodePageSerial = ZeroedArray<uint32_t>(nodePageTableSize);
    m_memory = std::make_shared<Memory>();
}

Arena::Share Arena::share() const {
    if (m_memory->liveShares.load(std::memory_order_acquire) == 0) dropRetiredPages();
    Share share;
    share.m_memory = m_memory;
    share.m_nodeCount = m_nodeCount;
    share.m_nodePages.assign(m_nodePages.get(), m_nodePages.get() + m_allocatedNodePages);
    const uint64_t namePages = m_nameEnd == 0 ? 0 : ((m_nameEnd - 1) >> namePageShift) + 1;
    share.m_namePages.assign(m_namePages.get(), m_namePages.get() + namePages);
    m_memory->liveShares.fetch_add(1, std::memory_order_relaxed);
    ++m_shareSerial;
    m_shared = true;
    return share;
}

void Arena::ownPage(uint32_t slot) {
    if (m_memory->liveShares.load(std::memory_order_acquire) == 0) {
        // Every share has let go (its reads happened before): nothing needs copying any more. A share may let
        // go in the middle of an operation (a seal's thread ends), so the pages copied away from stay intact
        // here: a reference the caller took into one earlier in this operation still reads it. Only copies,
        // after a later share, write the spares; the rest are given back by share(), between operations.
        keepSpares(m_retiredPages, m_memory->spare);
        return;
    }
    Node*& page = m_nodePages[slot];
    if (!page || m_nodePageSerial[slot] >= m_shareSerial) return;
    Node* copy = nullptr;
    if (!m_memory->spare.empty()) {
        copy = m_memory->spare.back();
        m_memory->spare.pop_back();
    } else {
        // A mapping of its own, not the pool's: a page there lies in a huge page, whose first write zeroes
        // 2 MiB and may wait for the kernel to compact memory, on the thread that changes the tree. Faulted
        // in with one call rather than a fault for every small page the copy touches.
        copy = static_cast<Node*>(map(nodePageBytes));
        (void)::madvise(copy, nodePageBytes, MADV_POPULATE_WRITE);
    }
    std::memcpy(static_cast<void*>(copy), page, nodePageBytes);
    // The old page stays readable until no share is left: a reference the caller took into it earlier in
    // the same operation still works.
    m_retiredPages.push_back(page);
    page = copy;
    m_nodePageSerial[slot] = m_shareSerial;
}

void Arena::dropRetiredPages() const {
    keepSpares(m_retiredPages, m_memory->spare);
    for (Node* page : m_retiredPages)
        (void)::madvise(page, nodePageBytes, MADV_DONTNEED);
    m_retiredPages.clear();
}

Arena::Share::~Share() {
    release();
}

Arena::Share& Arena::Share::operator=(Share&& other) noexcept {
    if (this != &other) {
        release();
        m_memory = std::move(other.m_memory);
        m_nodePages = std::move(other.m_nodePages);
        m_namePages = std::move(other.m_namePages);
        m_nodeCount = std::exchange(other.m_nodeCount, 0);
    }
    return *this;
}

void Arena::Share::release() {
    // Release: the reads of the shared pages happen before the owner reuses them.
    if (m_memory) m_memory->liveShares.fetch_sub(1, std::memory_order_release);
    m_memory.reset();
    m_nodePages.clear();
    m_namePages.clear();
    m_nodeCount = 0;
}

// The pages' memory goes with the last of the arena and its shares (Memory).
Arena::~Arena() = default;

void* Arena::map(size_t bytes) {
    // Reserved first, so that recording the mapping cannot fail after it is made.
    m_memory->mappings.reserve(m_memory->mappings.size() + 1);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    m_memory->mappings.push_back({p, bytes});
    return p;
}

uint8_t* Arena::mapGroup(bool names) {
    void* p = map(groupBytesOf(names));
    // Not as a huge page: where memory is fragmented, the kernel would stall to compact it first.
    (void)::madvise(p, groupBytesOf(names), MADV_NOHUGEPAGE);
    return static_cast<uint8_t*>(p);
}

void Arena::takePagesFrom(std::shared_ptr<HugePagePool> pool) {
    m_pool = pool.get();
    m_memory->pool = std::move(pool);
}

void Arena::startBulk(Prefaulter* prefaulter) {
    m_bulk = true;
    m_prefaulter = prefaulter;
    if (!prefaulter) return;
    // The first group of each kind goes to the prefaulter now, so that it has a head start.
    for (int kind = 0; kind < 2; ++kind) {
        Group& group = m_groups[kind];
        if (group.pagesLeft > 0 || group.ahead) continue;
        group.ahead = mapGroup(kind == 1);
        prefaulter->request(group.ahead, groupBytesOf(kind == 1));
    }
}

void Arena::endBulk() {
    m_bulk = false;
    m_prefaulter = nullptr;
    for (int kind = 0; kind < 2; ++kind) {
        Group& group = m_groups[kind];
        if (!group.ahead) continue;
        const auto it = std::find_if(m_memory->mappings.begin(), m_memory->mappings.end(),
                                     [&](const Mapping& m) { return m.base == group.ahead; });
        ::munmap(group.ahead, groupBytesOf(kind == 1));
        if (it != m_memory->mappings.end()) m_memory->mappings.erase(it);
        group.ahead = nullptr;
    }
}

void* Arena::allocatePage(bool names) {
    Group& group = m_groups[names ? 1 : 0];
    if (group.pagesLeft == 0 && m_bulk) {
        uint8_t* base = std::exchange(group.ahead, nullptr); // already being faulted in
        if (!base) {
            base = mapGroup(names);
            if (m_prefaulter)
                m_prefaulter->request(base, groupBytesOf(names)); // races with the writes, which is fine
            else
                (void)::madvise(base, groupBytesOf(names), MADV_POPULATE_WRITE); // one call, not many faults
        }
        if (m_prefaulter) {
            group.ahead = mapGroup(names);
            m_prefaulter->request(group.ahead, groupBytesOf(names));
        }
        group.next = base;
        group.pagesLeft = uint32_t(groupPages);
    }
    if (group.pagesLeft > 0) {
        void* page = group.next;
        group.next += pageBytesOf(names);
        --group.pagesLeft;
        return page;
    }
    // Straight from the kernel: a page that is only started costs the memory it touches.
    if (m_pool) return m_pool->take(pageBytesOf(names));
    return map(pageBytesOf(names));
}

NodeRef Arena::appendNode(const Node& node) {
    const uint32_t i = m_nodeCount;
    new (nodeSlots().data()) Node(node);
    m_nodeCount = i + 1;
    return NodeRef(m_id, i);
}

std::span<Node> Arena::nodeSlots() {
    const uint32_t i = m_nodeCount;
    if (i >= maxNodes) throw EngineLimitError("an arena holds at most 67,108,864 nodes");
    Node*& page = m_nodePages[i >> nodePageShift];
    if (!page) {
        static_assert(sizeof(Node) * nodesPerPage == nodePageBytes);
        page = static_cast<Node*>(allocatePage(false));
        m_nodePageSerial[i >> nodePageShift] = m_shareSerial;
        ++m_allocatedNodePages;
    }
    const uint32_t inPage = i & (nodesPerPage - 1);
    return {page + inPage, nodesPerPage - inPage};
}

uint64_t Arena::reserveNameOffset(size_t length) const {
    if (length > maxNameLength) throw EngineLimitError("a name is at most 65,535 bytes");
    uint64_t o = m_nameEnd;
    if ((o & (pageBytes - 1)) + length > pageBytes) o = (o & ~uint64_t(pageBytes - 1)) + pageBytes;
    if ((o >> namePageShift) >= namePageTableSize)
        throw EngineLimitError("an arena holds at most 4 GiB of names");
    return o;
}

uint32_t Arena::appendNameToNewPage(std::string_view bytes) {
    const uint64_t o = reserveNameOffset(bytes.size());
    if (!bytes.empty()) {
        uint8_t*& page = m_namePages[o >> namePageShift];
        if (!page) {
            page = static_cast<uint8_t*>(allocatePage(true));
            ++m_allocatedNamePages;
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

    // The length and the hash bits a slot keeps must both match before the bytes are compared.
    const uint64_t key = uint64_t(bytes.size()) << slotHashBits | slotHashOf(mixed);
    const uint64_t mask = m_internCapacity - 1;
    for (uint64_t i = mixed >> m_internShift;; i = (i + 1) & mask) {
        const uint64_t slot = m_internSlots[i];
        if (slot == 0) {
            const uint32_t offset = appendName(bytes);
            m_internSlots[i] = makeSlot(offset, bytes.size(), mixed);
            ++m_internCount;
            return offset;
        }
        if ((slot & ((uint64_t(1) << 32) - 1)) == key &&
            std::memcmp(name(slotOffset(slot), slotLength(slot)).data(), bytes.data(), bytes.size()) == 0)
            return slotOffset(slot);
    }
}

void Arena::prefetchIntern(uint64_t hash) const {
    if (m_internSlots) __builtin_prefetch(&m_internSlots[hash >> m_internShift]);
}

void Arena::placeSlot(uint64_t slot, uint64_t start) {
    const uint64_t mask = m_internCapacity - 1;
    uint64_t i = start;
    while (m_internSlots[i] != 0)
        i = (i + 1) & mask;
    m_internSlots[i] = slot;
    ++m_internCount;
}

void Arena::growInternTable() {
    rebuildInternTable(std::max<size_t>(m_internCapacity * 2, minInternCapacity), m_nameEnd);
}

void Arena::rebuildInternTable(size_t capacity, uint64_t nameEnd) {
    const size_t oldCapacity = m_internCapacity;
    auto old = std::move(m_internSlots);
    unsigned bits = 0;
    while ((size_t(1) << bits) < capacity)
        ++bits;
    m_internCapacity = size_t(1) << bits;
    m_internShift = 64 - bits;
    m_internSlots = m_pool ? ZeroedArray<uint64_t>::inHugePages(m_internCapacity)
                           : ZeroedArray<uint64_t>(m_internCapacity);
    // Hashing spreads the names over every page of the table.
    if (m_pool)
        (void)::madvise(m_internSlots.get(), m_internCapacity * sizeof(uint64_t), MADV_POPULATE_WRITE);
    m_internCount = 0;
    for (size_t i = 0; i < oldCapacity; ++i) {
        const uint64_t slot = old[i];
        if (slot == 0 || slotOffset(slot) >= nameEnd) continue;
        // Past 2^25 slots the start needs more bits than the slot keeps: hash the name again.
        const uint64_t start = bits <= slotHashBits
                                   ? (slot & slotHashMask) >> (slotHashBits - bits)
                                   : mixedHash(name(slotOffset(slot), slotLength(slot))) >> m_internShift;
        placeSlot(slot, start);
    }
}

void Arena::releaseInternTable() {
    m_internSlots.reset();
    m_internCapacity = 0;
    m_internShift = 64;
    m_internCount = 0;
}

void Arena::rollback(Mark mark) {
    if (mark.nodeCount < m_nodeCount) m_nodeCount = mark.nodeCount;
    if (mark.nameEnd >= m_nameEnd) return;
    m_nameEnd = mark.nameEnd;
    if (m_internSlots) rebuildInternTable(m_internCapacity, mark.nameEnd);
}

} // namespace hv
