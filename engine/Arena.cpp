/*
 * Stores a tree's node records and name bytes in pages that are allocated on first use. It can
 * also intern short names, so that equal names share one offset. appendNode and appendName only
 * append, and a name never crosses a name page. internName looks names up in an open-addressing
 * table of packed 64-bit slots. That table grows at 70% load, can be released, and is rebuilt by
 * rollback so that it never points past the names that are kept.
 */
#include "Arena.h"

#include "EngineLimitError.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace hv {

namespace {

uint64_t load64(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

uint32_t load32(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Folds the full 128-bit product into 64 bits by xoring its high and low halves.
uint64_t mix(uint64_t a, uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// Eight bytes at a time (names are short; a byte-wise hash was a large part of a scan's own CPU time).
uint64_t nameHash(std::string_view bytes) {
    constexpr uint64_t k0 = 0xA0761D6478BD642Full, k1 = 0xE7037ED1A0B428DBull, k2 = 0x8EBC6AF09C88C6E3ull;
    const char* p = bytes.data();
    const size_t n = bytes.size();
    uint64_t h = k0 ^ n;
    // For 13 bytes the loop mixes bytes 0-7 once and stops at i = 8, and the last word covers
    // bytes 5-12; for exactly 8 bytes the loop never runs and only the last word is mixed.
    if (n >= 8) {
        size_t i = 0;
        for (; i + 8 < n; i += 8)
            h = mix(h ^ load64(p + i), k1);
        h = mix(h ^ load64(p + n - 8), k2); // the last word, overlapping the one before when n % 8 != 0
    } else if (n >= 4) {
        h = mix(h ^ (uint64_t(load32(p)) << 32 | load32(p + n - 4)), k1);
    } else if (n > 0) {
        const auto c = [p](size_t i) { return uint64_t(static_cast<unsigned char>(p[i])); };
        h = mix(h ^ (c(0) << 16 | c(n / 2) << 8 | c(n - 1)), k1);
    }
    return mix(h, k2);
}

// A slot holds the name's offset + 1 (high 32 bits), the hash's top 25 bits and the length (7 bits): the
// probe start is the hash's top bits, so the table grows without reading the names again.
constexpr uint32_t storedHashBits = 25;
static_assert(Arena::maxInternedLength < 128, "interned lengths fit 7 bits");

// Length in the low 7 bits under the hash's top 25 bits; both are compared before any name bytes
// are read.
constexpr uint32_t slotKey(uint64_t hash, size_t length) {
    return static_cast<uint32_t>((hash >> (64 - storedHashBits)) << 7 | length);
}
constexpr uint64_t makeSlot(uint32_t offset, uint32_t key) {
    // The + 1 keeps a slot for offset 0 non-zero, since zero marks an empty slot.
    return (uint64_t(offset) + 1) << 32 | key;
}
constexpr uint32_t slotOffset(uint64_t slot) {
    return static_cast<uint32_t>((slot >> 32) - 1);
}
constexpr uint16_t slotLength(uint64_t slot) {
    return static_cast<uint16_t>(slot & 0x7F);
}

} // namespace

Arena::Arena(uint32_t id) : m_id(id) {
    if (id > maxId) throw EngineLimitError("a tree holds at most 63 arenas");
    m_nodePages = std::make_unique<std::unique_ptr<Node[]>[]>(nodePageTableSize);
    m_namePages = std::make_unique<std::unique_ptr<uint8_t[]>[]>(namePageTableSize);
}

Arena::~Arena() = default;

NodeRef Arena::appendNode(const Node& node) {
    const uint32_t i = m_nodeCount;
    if (i >= maxNodes) throw EngineLimitError("an arena holds at most 67,108,864 nodes");
    auto& page = m_nodePages[i >> nodePageShift];
    if (!page) {
        page = std::make_unique_for_overwrite<Node[]>(nodesPerPage);
        ++m_allocatedNodePages;
    }
    page[i & (nodesPerPage - 1)] = node;
    m_nodeCount = i + 1;
    return NodeRef(m_id, i);
}

uint64_t Arena::reserveNameOffset(size_t length) const {
    if (length > maxNameLength) throw EngineLimitError("a name is at most 65,535 bytes");
    uint64_t o = m_nameEnd;
    // A name that would cross the page end moves to the next page's start: with page size P, an
    // end at P - 6 and a 10-byte name give offset P, and those 6 bytes stay unused.
    if ((o & (pageBytes - 1)) + length > pageBytes) o = (o & ~uint64_t(pageBytes - 1)) + pageBytes;
    if ((o >> namePageShift) >= namePageTableSize)
        throw EngineLimitError("an arena holds at most 4 GiB of names");
    return o;
}

uint32_t Arena::appendName(std::string_view bytes) {
    const uint64_t o = reserveNameOffset(bytes.size());
    // An empty name allocates nothing and returns the current end, which the reservation leaves
    // unchanged.
    if (!bytes.empty()) {
        auto& page = m_namePages[o >> namePageShift];
        if (!page) {
            page = std::make_unique_for_overwrite<uint8_t[]>(pageBytes);
            ++m_allocatedNamePages;
        }
        std::memcpy(page.get() + (o & (pageBytes - 1)), bytes.data(), bytes.size());
    }
    m_nameEnd = o + bytes.size();
    return static_cast<uint32_t>(o);
}

uint32_t Arena::internName(std::string_view bytes) {
    // Empty or overlong names are appended without interning, so their duplicates are not shared.
    if (bytes.empty() || bytes.size() > maxInternedLength) return appendName(bytes);
    // With no table both sides are zero, so the first call, including the first one after
    // releaseInternTable, builds a table.
    if (m_internCount * 10 >= m_internCapacity * 7) growInternTable();

    const uint64_t hash = nameHash(bytes);
    const uint32_t key = slotKey(hash, bytes.size());
    const uint64_t mask = m_internCapacity - 1;
    // Linear probing from the hash's top bits; the 70% load bound means an empty slot always ends
    // the search.
    for (uint64_t i = hash >> (64 - m_internShift);; i = (i + 1) & mask) {
        const uint64_t slot = m_internSlots[i];
        if (slot == 0) {
            const uint32_t offset = appendName(bytes);
            m_internSlots[i] = makeSlot(offset, key);
            ++m_internCount;
            return offset;
        }
        if (uint32_t(slot) == key && name(slotOffset(slot), slotLength(slot)) == bytes)
            return slotOffset(slot);
    }
}

void Arena::prefetchIntern(std::string_view bytes) const {
    if (!m_internSlots || bytes.empty() || bytes.size() > maxInternedLength) return;
    __builtin_prefetch(&m_internSlots[nameHash(bytes) >> (64 - m_internShift)]);
}

void Arena::placeSlot(uint64_t slot) {
    uint64_t start;
    // With 2^shift slots and shift ≤ 25, the stored 25 bits shifted right by 25 − shift equal the
    // hash's top shift bits; shift 10, for example, drops 15 bits. Larger tables must hash the
    // name again.
    if (m_internShift <= storedHashBits)
        start = (uint32_t(slot) >> 7) >> (storedHashBits - m_internShift);
    else
        start = nameHash(name(slotOffset(slot), slotLength(slot))) >> (64 - m_internShift);
    const uint64_t mask = m_internCapacity - 1;
    uint64_t i = start;
    while (m_internSlots[i] != 0)
        i = (i + 1) & mask;
    m_internSlots[i] = slot;
    ++m_internCount;
}

void Arena::growInternTable() {
    const size_t oldCapacity = m_internCapacity;
    auto old = std::move(m_internSlots);
    m_internCapacity = std::max<size_t>(oldCapacity * 2, minInternCapacity);
    // The mask and the shift both treat the capacity as a power of two.
    m_internShift = uint32_t(std::countr_zero(m_internCapacity));
    m_internSlots = std::make_unique<uint64_t[]>(m_internCapacity);
    m_internCount = 0;
    for (size_t i = 0; i < oldCapacity; ++i) {
        if (const uint64_t slot = old[i]) placeSlot(slot);
    }
}

void Arena::releaseInternTable() {
    m_internSlots.reset();
    m_internCapacity = 0;
    m_internShift = 0;
    m_internCount = 0;
}

// Only ever shrinks: node pages past the mark stay allocated and are reused, and a mark at or past
// the name end leaves the intern table untouched.
void Arena::rollback(Mark mark) {
    if (mark.nodeCount < m_nodeCount) m_nodeCount = mark.nodeCount;
    if (mark.nameEnd >= m_nameEnd) return;
    m_nameEnd = mark.nameEnd;
    if (!m_internSlots) return;
    // Rebuilt at the same capacity, keeping only slots whose names start before the mark, so
    // internName cannot return a dropped offset.
    auto old = std::move(m_internSlots);
    m_internSlots = std::make_unique<uint64_t[]>(m_internCapacity);
    m_internCount = 0;
    for (size_t i = 0; i < m_internCapacity; ++i) {
        const uint64_t slot = old[i];
        if (slot != 0 && slotOffset(slot) < mark.nameEnd) placeSlot(slot);
    }
}

} // namespace hv
