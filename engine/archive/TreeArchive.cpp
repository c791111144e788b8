#include "archive/TreeArchive.h"

#include "base/AtomicFile.h"
#include "base/HugePageVector.h"
#include "base/Prefaulter.h"
#include "base/Utf8.h"
#include "base/ZeroedArray.h"
#include "tree/EngineLimitError.h"
#include "tree/FileTree.h"
#include "tree/HugePagePool.h"
#include "tree/TreeWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <thread>

namespace hv {

namespace {

constexpr uint8_t magic[4] = {'H', 'V', 'T', '2'};
// The format before identities: no device in an entry's head, no inode in a record. Still read.
constexpr uint8_t legacyMagic[4] = {'H', 'V', 'T', '1'};

const char* kindText(TreeArchive::ArchiveError::Kind kind) {
    switch (kind) {
    case TreeArchive::ArchiveError::Kind::badMagic:
        return "not a tree archive";
    case TreeArchive::ArchiveError::Kind::truncated:
        return "tree archive cut short";
    case TreeArchive::ArchiveError::Kind::malformed:
        return "malformed tree archive";
    case TreeArchive::ArchiveError::Kind::tooLarge:
        return "tree archive too large";
    }
    return "tree archive error";
}

template <typename T>
void storeLE(uint8_t* out, T value) {
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < sizeof(T); ++i)
            out[i] = uint8_t(value >> (8 * i));
    } else {
        std::memcpy(out, &value, sizeof(T));
    }
}

template <typename T>
T loadLE(const uint8_t* in) {
    T value;
    if constexpr (std::endian::native == std::endian::big) {
        value = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            value |= T(in[i]) << (8 * i);
    } else {
        std::memcpy(&value, in, sizeof(T));
    }
    return value;
}

/// The writer's output buffer: grows past chunkBytes only by what one record or header needs.
class ChunkBuffer {
public:
    explicit ChunkBuffer(const TreeArchive::Sink& sink) : m_sink(sink) {
        m_bytes.resize(TreeArchive::chunkBytes + 64 * 1024);
    }
    uint8_t* reserve(size_t n) {
        if (m_used + n > m_bytes.size()) m_bytes.resize(m_used + n);
        uint8_t* at = m_bytes.data() + m_used;
        m_used += n;
        return at;
    }
    void append(const void* bytes, size_t n) {
        if (n > 0) std::memcpy(reserve(n), bytes, n);
    }
    template <typename T>
    void put(T value) {
        storeLE(reserve(sizeof(T)), value);
    }
    void flushIfFull() {
        if (m_used >= TreeArchive::chunkBytes) flush();
    }
    void flush() {
        const size_t n = std::exchange(m_used, 0);
        m_sink(std::span<const uint8_t>(m_bytes.data(), n));
    }

private:
    const TreeArchive::Sink& m_sink;
    std::vector<uint8_t> m_bytes;
    size_t m_used = 0;
};

/// Pulls a source on a thread of its own into two buffers, one buffer ahead of the reader, so that producing
/// the stream (decompressing) and decoding it overlap. Each buffer has head room before its body for the
/// unread tail of the one before: a record that straddles two bodies is joined by copying that tail only.
/// The source is only ever called on the thread; its errors reach the reader when it asks for the buffer
/// they cut short.
class ReadAhead {
public:
    /// Room for the longest tail a reader can leave: one record with the longest name.
    static constexpr size_t headBytes = 65'536 + 64;
    static constexpr size_t bodyBytes = TreeArchive::readAheadBufferBytes;

    struct Filled {
        uint8_t* body = nullptr;
        size_t size = 0; ///< 0 at the end of the stream
    };

    ReadAhead(const TreeArchive::Source& pull, uint64_t maxBytes) : m_pull(pull), m_maxBytes(maxBytes) {
        // Both buffers in whole huge pages: written all over at once, they cost a fault per 2 MiB.
        m_memory = ZeroedArray<uint8_t>::inHugePages((2 * (headBytes + bodyBytes) + hugePageBytes - 1) /
                                                     hugePageBytes * hugePageBytes);
        m_buffers[0] = m_memory.get();
        m_buffers[1] = m_memory.get() + headBytes + bodyBytes;
        m_thread = std::thread([this] { run(); });
    }
    ~ReadAhead() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    /// Waits for the next buffer; the one before stays the reader's until release().
    Filled acquire() {
        std::unique_lock lock(m_mutex);
        const uint64_t k = m_acquired;
        m_changed.wait(lock, [&] { return m_produced > k || m_ended || m_error; });
        if (m_produced > k) {
            ++m_acquired;
            return {m_buffers[k % 2] + headBytes, m_sizes[k % 2]};
        }
        if (m_error) std::rethrow_exception(m_error);
        return {};
    }
    /// Hands the oldest buffer the reader holds back to the thread.
    void release() {
        {
            std::lock_guard lock(m_mutex);
            ++m_released;
        }
        m_changed.notify_all();
    }

private:
    void run() {
        try {
            for (uint64_t k = 0;; ++k) {
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [&] { return m_stop || k < m_released + 2; });
                    if (m_stop) return;
                }
                uint8_t* body = m_buffers[k % 2] + headBytes;
                size_t filled = 0;
                while (filled < bodyBytes) {
                    const size_t n = m_pull(body + filled, bodyBytes - filled);
                    if (n == 0) break;
                    filled += n;
                    m_pulled += n;
                    if (m_pulled > m_maxBytes)
                        throw TreeArchive::ArchiveError(TreeArchive::ArchiveError::Kind::tooLarge);
                }
                {
                    std::lock_guard lock(m_mutex);
                    m_sizes[k % 2] = filled;
                    m_produced = k + 1;
                    m_ended = filled < bodyBytes;
                }
                m_changed.notify_all();
                if (filled < bodyBytes) return;
            }
        } catch (...) {
            {
                std::lock_guard lock(m_mutex);
                m_error = std::current_exception();
            }
            m_changed.notify_all();
        }
    }

    const TreeArchive::Source& m_pull;
    const uint64_t m_maxBytes;
    uint64_t m_pulled = 0; // the thread's own
    ZeroedArray<uint8_t> m_memory;
    uint8_t* m_buffers[2] = {nullptr, nullptr}; ///< in m_memory
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_sizes[2] = {0, 0};
    uint64_t m_produced = 0;
    uint64_t m_acquired = 0;
    uint64_t m_released = 0;
    bool m_ended = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    std::thread m_thread; // last: starts once everything above exists
};

/// Reads fixed-width fields from bytes in memory or pulled piece by piece from a source; passing the end of
/// the data throws `truncated`, and a count that more bytes than can still arrive would have to back is
/// refused before anything is allocated for it. Views it returns stay valid until the next call.
class Input {
public:
    Input(const uint8_t* data, size_t size, size_t pos) : m_data(data), m_end(size), m_pos(pos) {}
    /// The source's bytes are decoded in place: the source writes straight into this reader's buffer, or,
    /// with `readAhead`, into the buffers of a ReadAhead thread.
    Input(const TreeArchive::Source& pull, uint64_t maxBytes, bool readAhead)
        : m_pull(&pull), m_maxBytes(maxBytes) {
        if (readAhead) m_readAhead = std::make_unique<ReadAhead>(pull, maxBytes);
    }
    [[nodiscard]] size_t pos() const { return m_pos; }
    /// Bytes that can still be read: the rest of the data in memory, or what is buffered plus what the
    /// source may still deliver under its limit.
    [[nodiscard]] uint64_t available() const {
        return (m_end - m_pos) + (m_pull ? m_maxBytes - m_pulled : 0);
    }
    /// Throws unless `count` items of at least `bytesEach` bytes can still arrive: truncated for data in
    /// memory, tooLarge for a source (whose stream would have to pass its limit).
    void checkCount(uint64_t count, uint64_t bytesEach) const {
        if (count > available() / bytesEach) [[unlikely]]
            throw TreeArchive::ArchiveError(m_pull ? TreeArchive::ArchiveError::Kind::tooLarge
                                                   : TreeArchive::ArchiveError::Kind::truncated);
    }
    void need(uint64_t n) {
        if (n > m_end - m_pos) [[unlikely]]
            refillOrThrow(n);
    }
    /// The next `n` bytes, which need() has made available.
    [[nodiscard]] const uint8_t* at() const { return m_data + m_pos; }
    void advance(size_t n) { m_pos += n; }
    template <typename T>
    T take() {
        need(sizeof(T));
        const T v = loadLE<T>(m_data + m_pos);
        m_pos += sizeof(T);
        return v;
    }
    std::string_view bytes(uint64_t n) {
        need(n);
        const std::string_view v(reinterpret_cast<const char*>(m_data + m_pos), size_t(n));
        m_pos += size_t(n);
        return v;
    }
    /// Steps over one record, checking only that it fits.
    void skipRecord() {
        need(2);
        const uint16_t nameLength = loadLE<uint16_t>(m_data + m_pos);
        need(uint64_t(nameLength) + m_recordBytes);
        m_pos += nameLength + m_recordBytes;
    }
    /// Whether the stream's records carry inodes (and its entries a device): set from its magic.
    void setIdentities(bool identities) {
        m_identities = identities;
        m_recordBytes = identities ? TreeArchive::recordFixedBytes : TreeArchive::legacyRecordFixedBytes;
    }
    [[nodiscard]] bool identities() const { return m_identities; }
    /// The fixed bytes of one record in this stream.
    [[nodiscard]] size_t recordBytes() const { return m_recordBytes; }
    /// Whether the data ends here: nothing is left in memory, or the source delivers nothing more (pulled
    /// once more, so that a checksumming source verifies its end).
    [[nodiscard]] bool atEnd() {
        if (m_pos < m_end) return false;
        if (!m_pull) return true;
        if (m_readAhead) return !nextBuffer();
        m_pos = m_end = 0;
        return !pullMore();
    }

private:
    // Large enough that a refill is rare next to the records it brings; small enough that a tiny stream
    // costs little.
    static constexpr size_t pullBytes = 65'536;

    bool pullMore() {
        if (m_end == m_capacity) grow(m_capacity + 1);
        const size_t n = (*m_pull)(m_buffer.get() + m_end, m_capacity - m_end);
        m_pulled += n;
        if (m_pulled > m_maxBytes) throw TreeArchive::ArchiveError(TreeArchive::ArchiveError::Kind::tooLarge);
        m_end += n;
        return n > 0;
    }
    /// A buffer of at least `n` bytes (at most what can still arrive, and never zero-filled: a small stream
    /// costs only the pages it touches) holding the unread bytes at its start.
    void grow(uint64_t n) {
        const uint64_t wanted = std::max<uint64_t>(n, std::min<uint64_t>(pullBytes, m_maxBytes - m_pulled));
        const size_t size = size_t(std::max<uint64_t>(wanted, 2 * uint64_t(m_capacity)));
        auto bigger = std::make_unique_for_overwrite<uint8_t[]>(size);
        if (m_end > m_pos) std::memcpy(bigger.get(), m_buffer.get() + m_pos, m_end - m_pos);
        m_end -= m_pos;
        m_pos = 0;
        m_buffer = std::move(bigger);
        m_capacity = size;
        m_data = m_buffer.get();
    }
    /// Moves on to the read-ahead's next buffer, the unread bytes (never more than one record) copied into
    /// its head room. False at the end of the stream.
    bool nextBuffer() {
        const size_t unread = m_end - m_pos;
        if (m_ended) return false;
        const ReadAhead::Filled next = m_readAhead->acquire();
        if (next.size == 0) {
            m_ended = true;
            return false;
        }
        if (unread > 0) std::memcpy(next.body - unread, m_data + m_pos, unread);
        if (m_holding) m_readAhead->release();
        m_holding = true;
        m_data = next.body - unread;
        m_pos = 0;
        m_end = unread + next.size;
        m_pulled += next.size;
        return true;
    }
    [[gnu::noinline]] void refillOrThrow(uint64_t n) {
        // Every n asked for is small (a record, a path, a number), so growing to it costs little; a source
        // that stops early is truncated, one that passes its limit tooLarge.
        if (!m_pull) throw TreeArchive::ArchiveError(TreeArchive::ArchiveError::Kind::truncated);
        if (m_readAhead) {
            while (m_end - m_pos < n)
                if (!nextBuffer())
                    throw TreeArchive::ArchiveError(TreeArchive::ArchiveError::Kind::truncated);
            return;
        }
        if (n > m_capacity) {
            grow(n);
        } else {
            std::memmove(m_buffer.get(), m_buffer.get() + m_pos, m_end - m_pos);
            m_end -= m_pos;
            m_pos = 0;
        }
        while (m_end < n)
            if (!pullMore()) throw TreeArchive::ArchiveError(TreeArchive::ArchiveError::Kind::truncated);
    }

    const uint8_t* m_data = nullptr;
    size_t m_end = 0;
    size_t m_pos = 0;
    const TreeArchive::Source* m_pull = nullptr;
    uint64_t m_maxBytes = 0;
    uint64_t m_pulled = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_capacity = 0;
    std::unique_ptr<ReadAhead> m_readAhead;
    bool m_holding = false; // whether the reader holds a read-ahead buffer
    bool m_ended = false;
    bool m_identities = true;
    size_t m_recordBytes = TreeArchive::recordFixedBytes;
};

struct RawRecord {
    std::string_view name;
    uint64_t size;
    uint16_t flags;
    uint32_t childCount;
    uint32_t descendantCount;
    uint64_t inode;
};

inline RawRecord takeRecord(Input& in) {
    in.need(2);
    const size_t nameLength = loadLE<uint16_t>(in.at());
    const size_t length = nameLength + in.recordBytes();
    in.need(length);
    const uint8_t* p = in.at() + 2;
    RawRecord r;
    r.name = std::string_view(reinterpret_cast<const char*>(p), nameLength);
    p += nameLength;
    r.size = loadLE<uint64_t>(p);
    r.flags = loadLE<uint16_t>(p + 8);
    r.childCount = loadLE<uint32_t>(p + 10);
    r.descendantCount = loadLE<uint32_t>(p + 14);
    r.inode = in.identities() ? loadLE<uint64_t>(p + 18) : 0;
    in.advance(length);
    return r;
}

/// Entries from this many records on are filled in bulk (a prefaulting thread pays for itself).
constexpr uint64_t bulkFrom = 65'536;

[[noreturn]] void malformed(const char* why) {
    throw TreeArchive::ArchiveError(TreeArchive::ArchiveError::Kind::malformed, why);
}

std::string mebibytes(uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

/// Reads the stream's magic and returns its entry count. Throws badMagic when the magic is not ours.
uint32_t takeStreamHeader(Input& in) {
    const std::string_view head = in.bytes(4);
    if (std::memcmp(head.data(), magic, 4) == 0)
        in.setIdentities(true);
    else if (std::memcmp(head.data(), legacyMagic, 4) == 0)
        in.setIdentities(false);
    else
        throw TreeArchive::ArchiveError(TreeArchive::ArchiveError::Kind::badMagic);
    return in.take<uint32_t>();
}

struct EntryHead {
    std::string path;
    uint64_t device = 0;
    uint64_t nodeCount = 0;
};

/// Reads an entry's path and node count, up to its first record. The path names the folder that was
/// scanned: not empty, no NUL, no longer than a path the system opens; the count must fit the bytes left.
EntryHead takeEntryHead(Input& in) {
    const uint32_t pathLength = in.take<uint32_t>();
    if (pathLength == 0 || pathLength > TreeArchive::maxPathBytes) malformed("bad entry path length");
    EntryHead head;
    head.path = std::string(in.bytes(pathLength));
    if (head.path.find('\0') != std::string::npos) malformed("NUL in the entry path");
    if (in.identities()) head.device = in.take<uint64_t>();
    head.nodeCount = in.take<uint64_t>();
    in.checkCount(head.nodeCount, in.recordBytes());
    return head;
}

/// Per-process seed of the name hash, so that names made to collide cannot be prepared in advance.
uint64_t nameHashSeed() {
    static const uint64_t seed = [] {
        std::random_device device;
        return (uint64_t(device()) << 32 | device()) | 1;
    }();
    return seed;
}

inline uint64_t mix(uint64_t a, uint64_t b) {
    const unsigned __int128 r = (unsigned __int128)a * b;
    return uint64_t(r) ^ uint64_t(r >> 64);
}

/// Checks a record's name (not empty, ".", "..", no "/" or NUL) and hashes it with `seed`, eight bytes at a
/// time: it may read up to 7 bytes past the name, which a record's fixed fields follow. False for a name
/// that is not acceptable.
inline bool scanRecordName(std::string_view name, uint64_t seed, uint64_t& hash) {
    const size_t n = name.size();
    if (n == 0 || (name[0] == '.' && (n == 1 || (n == 2 && name[1] == '.')))) return false;
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    constexpr uint64_t slashes = ones * '/';
    constexpr uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    const auto* p = reinterpret_cast<const uint8_t*>(name.data());
    uint64_t found = 0;
    uint64_t h = seed ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t w = loadLE<uint64_t>(p + i);
        const uint64_t s = w ^ slashes;
        found |= ((w - ones) & ~w) | ((s - ones) & ~s);
        h = mix(h ^ w, multiplier);
    }
    if (i < n) {
        const uint64_t keep = (uint64_t(1) << (8 * (n - i))) - 1;
        const uint64_t w = loadLE<uint64_t>(p + i) & keep;
        // The bytes past the name count as 'A', which is neither "/" nor NUL.
        const uint64_t checked = w | (ones * 'A' & ~keep);
        const uint64_t s = checked ^ slashes;
        found |= ((checked - ones) & ~checked) | ((s - ones) & ~s);
        h = mix(h ^ w, multiplier);
    }
    hash = mix(h ^ seed, 0xD6E8FEB86659FD93ull);
    return (found & highs) == 0;
}

/// Finds a repeated name in one child block from the names' seeded hashes: small blocks compare pairwise,
/// larger ones go through a hash table (probes prefetched a few names ahead); names are compared only when
/// their hash tags are equal. A large block is checked as it arrives, a chunk at a time, so that a file of
/// millions of copies of one name is refused after its first chunk, not once all of them are in memory.
///
/// Memory is bounded by the widest block: a table of tableSlotsPerName slots per name of it (sized once per
/// block, from its count, so it never holds two tables at once) and the hashes of one chunk. Keeps its
/// buffers between blocks.
class SiblingNames {
public:
    static constexpr size_t tableSlotsPerName = 2;
    /// The most hashes held at once: a chunk, plus the slots of one page that passed it.
    static constexpr size_t windowNames = 16'384 + Arena::nodesPerPage;

    /// Starts a block of `count` names (a count the caller has checked against the entry's records).
    void startBlock(uint32_t count) {
        m_count = count;
        m_hashes.clear();
        m_inTable = 0;
    }
    void add(uint64_t hash) { m_hashes.push_back(hash); }

    /// Checks the names added since the last call once enough have arrived to be worth a pass; `first` is
    /// the block's first record in `arena`. Throws malformed on a repeated name.
    void checkArrived(const Arena& arena, uint32_t first) {
        if (m_hashes.size() >= chunk) insert(arena, first);
    }

    /// Throws malformed when two of the block's names (records from `first` on in `arena`, one per add())
    /// are equal.
    void check(const Arena& arena, uint32_t first) {
        const uint32_t count = uint32_t(m_hashes.size());
        if (m_inTable == 0 && count <= pairwiseLimit) {
            for (uint32_t i = 1; i < count; ++i)
                for (uint32_t j = 0; j < i; ++j)
                    if (m_hashes[i] == m_hashes[j] && same(arena, first + i, first + j))
                        malformed("two siblings share a name");
            return;
        }
        insert(arena, first);
    }

private:
    static constexpr uint32_t pairwiseLimit = 8;
    static constexpr size_t chunk = 16'384;

    /// Puts the names added since the last pass into the block's table, made on the first pass. A slot holds
    /// the low half of a name's hash over its index + 1; its position comes from the high half.
    void insert(const Arena& arena, uint32_t first) {
        if (m_inTable == 0) {
            m_tableSize = std::max<size_t>(size_t(m_count) * tableSlotsPerName, 1);
            if (m_tableSize > m_slots.size()) {
                m_slots = {}; // the old table goes before the new one is made
                m_slots.resize(m_tableSize);
            } else {
                std::fill_n(m_slots.begin(), m_tableSize, 0);
            }
        }
        const auto position = [size = m_tableSize](uint64_t h) {
            return size_t((unsigned __int128)h * size >> 64);
        };
        const uint32_t count = uint32_t(m_hashes.size());
        constexpr uint32_t ahead = 8;
        for (uint32_t i = 0; i < count; ++i) {
            if (i + ahead < count) __builtin_prefetch(&m_slots[position(m_hashes[i + ahead])]);
            const uint64_t h = m_hashes[i];
            const uint64_t tag = h << 32;
            const uint32_t index = m_inTable + i;
            for (size_t k = position(h);; k = k + 1 == m_tableSize ? 0 : k + 1) {
                const uint64_t slot = m_slots[k];
                if (slot == 0) {
                    m_slots[k] = tag | (uint64_t(index) + 1);
                    break;
                }
                if ((slot & ~uint64_t(0xFFFFFFFF)) == tag &&
                    same(arena, first + index, first + uint32_t(slot) - 1))
                    malformed("two siblings share a name");
            }
        }
        m_inTable += count;
        m_hashes.clear();
    }

    static bool same(const Arena& arena, uint32_t a, uint32_t b) {
        const Node& x = arena.node(a);
        const Node& y = arena.node(b);
        return arena.name(x.nameOffset, x.nameLength) == arena.name(y.nameOffset, y.nameLength);
    }

    std::vector<uint64_t> m_hashes; // of the names not yet in the table
    std::vector<uint64_t> m_slots;
    size_t m_tableSize = 0;
    uint32_t m_count = 0;
    uint32_t m_inTable = 0; // names from the block's start already in the table
};

} // namespace

TreeArchive::ArchiveError::ArchiveError(Kind kind, const std::string& detail)
    : std::runtime_error(detail.empty() ? std::string(kindText(kind))
                                        : std::string(kindText(kind)) + ": " + detail),
      m_kind(kind) {}

std::string TreeArchive::Entry::path() const {
    return Utf8::decodeLossy(pathBytes);
}

// ---- writing ---------------------------------------------------------------------------------------------

std::array<uint8_t, TreeArchive::headerBytes> TreeArchive::streamHeader(uint32_t entryCount) {
    std::array<uint8_t, headerBytes> header{};
    std::memcpy(header.data(), magic, 4);
    storeLE(header.data() + 4, entryCount);
    return header;
}

struct TreeArchive::Snapshot::FrozenArena {
    Arena::Share share;
};

TreeArchive::Snapshot::Snapshot(const std::vector<Item>& items) {
    m_trees.reserve(items.size());
    for (const Item& item : items) {
        if (item.pathBytes.empty() || item.pathBytes.size() > maxPathBytes ||
            item.pathBytes.find('\0') != std::string::npos)
            throw std::invalid_argument("an archive entry's path is 1 to 4,095 bytes without NUL");
        const FileTree& tree = *item.tree;
        Tree& out = m_trees.emplace_back();
        out.pathBytes = item.pathBytes;
        out.device = tree.device();
        out.root = tree.root();
        for (const NodeRef ref : item.keptRemoved)
            out.keptRemoved.push_back(ref.raw);
        std::sort(out.keptRemoved.begin(), out.keptRemoved.end());
        // The owner's share of the work is a count per page: the arenas copy a page before changing it
        // while the snapshot holds it. Names are append-only and shared as they are.
        out.arenas.resize(tree.arenaCount());
        for (uint32_t id = 0; id < tree.arenaCount(); ++id) {
            const Arena& arena = TreeWriter::arena(tree, id);
            out.arenas[id].share = arena.share();
        }
    }
}

TreeArchive::Snapshot::~Snapshot() = default;

void TreeArchive::Snapshot::layOut() const {
    std::call_once(m_laidOut, [this] {
        std::vector<uint32_t> removedPos; // ascending
        for (Tree& out : m_trees) {
            const auto record = [&](NodeRef ref) -> const Node& {
                return out.arenas[ref.arenaId()].share.node(ref.index());
            };
            const auto isWritten = [&](NodeRef ref) {
                return !record(ref).flags.contains(NodeFlags::removed) ||
                       std::binary_search(out.keptRemoved.begin(), out.keptRemoved.end(), ref.raw);
            };
            // The root's count only sizes the buffer, and no more than the held records could fill: a tree
            // read from an untrusted archive may claim billions of descendants over a handful of records.
            uint64_t held = 0;
            for (const FrozenArena& arena : out.arenas)
                held += arena.share.nodeCount();
            out.records.reserve(
                size_t(std::min<uint64_t>(uint64_t(record(out.root).descendantCount) + 1, held)));
            out.records.push_back({out.root, 0, 0});
            removedPos.clear();
            uint64_t nameBytes = 0;
            for (size_t k = 0; k < out.records.size(); ++k) {
                const Node& n = record(out.records[k].ref);
                uint32_t written = 0;
                for (uint32_t i = 0; i < n.childCount; ++i) {
                    const NodeRef c = n.firstChild.advanced(i);
                    if (!isWritten(c)) continue;
                    out.records.push_back({c, 0, 0});
                    ++written;
                }
                out.records[k].childCount = written;
                if (k > 0 && n.flags.contains(NodeFlags::removed)) removedPos.push_back(uint32_t(k));
                nameBytes += n.nameLength;
            }
            out.nameBytes = nameBytes;
            // Children follow their parent and consecutive records' child blocks are consecutive, so walking
            // back, each record's children are the block just before the next record's, already summed.
            // A removed node was taken out of its ancestors up to and including the first removed one; its
            // total (whole by then) goes back the same way: what a child passes up is its whole size when it
            // is removed, else what it gained itself. Gains are made and taken by descending position.
            std::vector<AddedSize>& added = out.addedSizes;
            size_t taken = 0;
            size_t nextRemoved = removedPos.size();
            size_t end = out.records.size();
            for (size_t k = end; k-- > 0;) {
                const size_t start = end - out.records[k].childCount;
                uint32_t below = 0;
                uint64_t gained = 0;
                for (size_t c = end; c-- > start;) {
                    below += out.records[c].descendantCount + 1;
                    uint64_t childGained = 0;
                    if (taken < added.size() && added[taken].position == c)
                        childGained = added[taken++].bytes;
                    if (nextRemoved > 0 && removedPos[nextRemoved - 1] == c) {
                        --nextRemoved;
                        gained += record(out.records[c].ref).size + childGained;
                    } else {
                        gained += childGained;
                    }
                }
                out.records[k].descendantCount = below;
                if (gained != 0) added.push_back({uint32_t(k), gained});
                end = start;
            }
        }
    });
}

uint64_t TreeArchive::Snapshot::nodeCount(size_t entry) const {
    layOut();
    return m_trees[entry].records.size();
}

uint64_t TreeArchive::Snapshot::streamSize() const {
    layOut();
    uint64_t total = headerBytes;
    for (const Tree& t : m_trees)
        total += 4 + t.pathBytes.size() + 8 + 8 + t.records.size() * recordFixedBytes + t.nameBytes;
    return total;
}

void TreeArchive::write(const Snapshot& snapshot, const Sink& sink) {
    snapshot.layOut();
    ChunkBuffer out(sink);
    const auto header = streamHeader(uint32_t(snapshot.m_trees.size()));
    out.append(header.data(), header.size());
    for (const Snapshot::Tree& t : snapshot.m_trees) {
        out.put(uint32_t(t.pathBytes.size()));
        out.append(t.pathBytes.data(), t.pathBytes.size());
        out.put(uint64_t(t.device));
        out.put(uint64_t(t.records.size()));
        size_t nextAdded = t.addedSizes.size(); // ascending positions from the back
        for (size_t k = 0; k < t.records.size(); ++k) {
            const Snapshot::Record& r = t.records[k];
            const Arena::Share& share = t.arenas[r.ref.arenaId()].share;
            const Node& n = share.node(r.ref.index());
            uint64_t size = n.size;
            if (nextAdded > 0 && t.addedSizes[nextAdded - 1].position == k)
                size += t.addedSizes[--nextAdded].bytes;
            uint8_t* at = out.reserve(recordFixedBytes + n.nameLength);
            storeLE(at, n.nameLength);
            const std::string_view name = share.name(n.nameOffset, n.nameLength);
            if (!name.empty()) std::memcpy(at + 2, name.data(), name.size());
            at += 2 + n.nameLength;
            storeLE(at, size);
            storeLE(at + 8, (n.flags - NodeFlags::removed).rawValue);
            storeLE(at + 10, r.childCount);
            storeLE(at + 14, r.descendantCount);
            storeLE(at + 18, n.inode);
            out.flushIfFull();
        }
    }
    out.flush();
}

void TreeArchive::write(const std::vector<Item>& items, const Sink& sink) {
    write(Snapshot(items), sink);
}

void TreeArchive::write(const std::vector<Item>& items, const std::filesystem::path& file) {
    AtomicFile out(file);
    write(items, [&](std::span<const uint8_t> chunk) {
        out.write(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
    });
    out.commit();
}

// ---- reading ---------------------------------------------------------------------------------------------

std::vector<TreeArchive::Entry> TreeArchive::read(std::shared_ptr<const Bytes> data) {
    static const Bytes empty;
    const Bytes& bytes = data ? *data : empty;
    Input in(bytes.data(), bytes.size(), 0);
    const uint32_t entryCount = takeStreamHeader(in);
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < entryCount; ++i) {
        EntryHead head = takeEntryHead(in);
        Entry e;
        e.pathBytes = std::move(head.path);
        e.device = head.device;
        e.identities = in.identities();
        e.nodeCount = head.nodeCount;
        e.recordsOffset = int64_t(in.pos());
        for (uint64_t k = 0; k < e.nodeCount; ++k)
            in.skipRecord();
        e.data = data;
        entries.push_back(std::move(e));
    }
    if (!in.atEnd()) malformed("bytes after the last entry");
    return entries;
}

// ---- trees from entries ----------------------------------------------------------------------

namespace {

/// The files of an entry that may share an object: the inodes of those marked hard-link duplicates and of
/// those whose inode the filter already held (in blocks that are never copied as they grow), and the filter
/// of every file's inode.
struct LinkCandidates {
    std::deque<uint64_t> inodes;
    FileTree::InodeFilter filter;
};

/// The graft proper, reading `nodeCount` records from `in`. Names are interned when asked (grafts into a
/// shown tree share the live arena's names); a tree built from scratch appends them, which is faster and,
/// with the intern table's own 8 bytes a slot, no larger. Inodes are kept when the entry was scanned on
/// `device`, the tree's own.
/// Hard links: a tree built from scratch gathers in `links` the inode of every file record marked a
/// hard-link duplicate or whose inode its filter already held (the filter takes every file's); a graft into
/// a tree makes each object that its files name count once in the whole tree, across the seam (decided
/// before the graft is linked, so that a refusal leaves the record of links as it was too). With `pool`,
/// the live arena takes its pages from it from now on.
///
/// Besides the records and names, it holds a sibling-name table for the widest block and `links`: what
/// loadMemoryBytes counts. The folders whose blocks are still to come are not queued: they are the entry's
/// own records with children, in the order they were made.
void graftRecords(FileTree& tree, Input& in, uint64_t nodeCount, NodeRef target, bool intern, uint64_t device,
                  LinkCandidates* links = nullptr, std::shared_ptr<HugePagePool> pool = nullptr) {
    const bool keepInodes = device != 0 && device == tree.device();
    if (nodeCount == 0) malformed("entry without a root record");
    const RawRecord root = takeRecord(in);

    // The new totals must fit every ancestor that takes them, now or when the Waste bin puts them back;
    // checked before anything changes.
    TreeWriter writer(tree);
    if (!writer.ancestorsCanTake(target, root.size, root.descendantCount))
        malformed("totals overflow the target's ancestors");

    struct Pending {
        NodeRef parent;
        uint32_t count;
        uint32_t descendants;
        uint64_t size;
    };
    writer.appendingAtomically([&] {
        Arena& arena = writer.liveArena();
        if (nodeCount - 1 > arena.nodeRoom())
            throw EngineLimitError("an archive entry must fit in one arena");
        in.checkCount(nodeCount - 1, in.recordBytes());
        // Records arrive in the order they are stored: each block is written straight into the arena's
        // pages. A large entry fills many pages: unless they come from a pool of huge pages, a thread of its
        // own faults them in ahead of the writes (never more than one 2 MiB group ahead: the count is
        // checked against the bytes left, not trusted).
        struct BulkFill {
            Arena& arena;
            std::optional<Prefaulter> prefaulter;
            ~BulkFill() {
                prefaulter.reset(); // first: nothing may fault in a group that endBulk() unmaps
                arena.endBulk();
            }
        } bulk{arena, {}};
        if (pool) {
            arena.takePagesFrom(std::move(pool));
        } else if (nodeCount - 1 >= bulkFrom) {
            bulk.prefaulter.emplace();
            arena.startBulk(&*bulk.prefaulter);
        }
        SiblingNames siblings;
        const uint64_t seed = nameHashSeed();
        const Arena& made = arena;
        const uint32_t arenaId = arena.id();
        const uint32_t firstRecord = arena.nodeCount();
        uint32_t nextFolder = arena.nodeCount(); // the next of the entry's records that may have children
        NodeRef targetFirst = NodeRef::none();
        uint64_t unread = nodeCount - 1;
        for (Pending p{target, root.childCount, root.descendantCount, root.size};;) {
            if (p.count > unread) malformed("child counts pass the entry's node count");
            unread -= p.count;
            uint64_t sizeSum = 0;
            uint64_t countSum = 0;
            const uint32_t firstIndex = arena.nodeCount();
            siblings.startBlock(p.count);
            for (uint32_t done = 0; done < p.count;) {
                const std::span<Node> slots = arena.nodeSlots();
                const uint32_t n = uint32_t(std::min<uint64_t>(p.count - done, slots.size()));
                for (uint32_t k = 0; k < n; ++k) {
                    const RawRecord r = takeRecord(in);
                    uint64_t hash;
                    if (!scanRecordName(r.name, seed, hash)) malformed("bad name");
                    siblings.add(hash);
                    if (__builtin_add_overflow(sizeSum, r.size, &sizeSum)) malformed("sizes overflow");
                    countSum += uint64_t(r.descendantCount) + 1;
                    const NodeFlags flags = NodeFlags(r.flags) - NodeFlags::removed;
                    // A record's descendant count sizes saves and exports: a leaf that claims any is refused
                    // here, a folder whose children's counts do not add up to its own below. Its bytes must
                    // be what its kind allows: a folder's are its children's (or a mount point's fixed
                    // size), a duplicate link's none.
                    if (r.childCount == 0) {
                        if (r.descendantCount != 0) malformed("a leaf claims descendants");
                        if (r.size != 0 && flags.contains(NodeFlags::directory) &&
                            !flags.contains(NodeFlags::otherVolume)) [[unlikely]]
                            malformed("an empty folder holds bytes");
                    } else if (!flags.contains(NodeFlags::directory) || flags.contains(NodeFlags::symlink)) {
                        malformed("a file has children");
                    }
                    if (r.size != 0 && flags.contains(NodeFlags::hardLinkDuplicate)) [[unlikely]]
                        malformed("a duplicate link holds bytes");
                    Node* node = new (&slots[k]) Node;
                    node->size = r.size;
                    node->descendantCount = r.descendantCount;
                    node->childCount = r.childCount; // until its block is read: whether one is to come
                    node->flags = flags;
                    node->parent = p.parent;
                    node->nameOffset = intern ? arena.internName(r.name) : arena.appendName(r.name);
                    node->nameLength = uint16_t(r.name.size());
                    if (keepInodes) node->inode = r.inode;
                    // The files that share an object are found here, as their records go by, where a pass
                    // over the finished tree would read every record again.
                    if (links && node->inode != 0 && !flags.contains(NodeFlags::directory) &&
                        (links->filter.testAndSet(node->inode) ||
                         flags.contains(NodeFlags::hardLinkDuplicate))) [[unlikely]]
                        links->inodes.push_back(node->inode);
                }
                arena.commitNodes(n);
                done += n;
                siblings.checkArrived(arena, firstIndex);
            }
            if (sizeSum != p.size) malformed("children's sizes do not add up to their parent's");
            if (countSum != p.descendants) malformed("descendant counts do not add up");
            siblings.check(arena, firstIndex);
            const NodeRef first = p.count > 0 ? NodeRef(arenaId, firstIndex) : NodeRef::none();
            if (p.parent == target) {
                targetFirst = first; // the target is linked last, once everything has been read
            } else {
                Node& folder = writer.record(p.parent);
                folder.firstChild = first;
                folder.childCount = p.count;
            }
            while (nextFolder < made.nodeCount() && made.node(nextFolder).childCount == 0)
                ++nextFolder;
            if (nextFolder == made.nodeCount()) break;
            const Node& folder = made.node(nextFolder);
            p = {NodeRef(arenaId, nextFolder), folder.childCount, folder.descendantCount, folder.size};
            ++nextFolder;
        }
        if (unread != 0) malformed("records outside the entry's tree");
        FileTree::GraftedLinks grafted;
        if (!links) grafted = writer.planGraftedLinks(target, arenaId, firstRecord, arena.nodeCount());

        Node& t = writer.record(target);
        t.firstChild = targetFirst;
        t.childCount = root.childCount;
        t.flags.remove(NodeFlags::restricted | NodeFlags::partial);
        if (keepInodes && t.inode == 0) t.inode = root.inode;
        writer.updateTotals(target, root.size, root.descendantCount, false);
        writer.applyGraftedLinks(grafted);
    });
}

/// A tree whose root (named after `path`) is alone in arena 0, filled from the records in `in`.
std::unique_ptr<FileTree> treeFromRecords(const std::string& path, Input& in, uint64_t nodeCount,
                                          uint64_t device) {
    auto tree = TreeWriter::newTree(path, TreeWriter::rootNameOf(path));
    TreeWriter(*tree).setDevice(device);
    // Sized by the records the data can hold: the count is not trusted yet.
    LinkCandidates found{{}, FileTree::InodeFilter(std::min(nodeCount, in.available() / in.recordBytes()))};
    // A large tree's pages come as the scan's do, a huge page at a time: where each first write to a 4 KiB
    // page exits to the host, faulting them in ahead on another thread still costs an exit for each.
    std::shared_ptr<HugePagePool> pool = nodeCount > bulkFrom ? std::make_shared<HugePagePool>(0) : nullptr;
    graftRecords(*tree, in, nodeCount, tree->root(), false, device, &found, std::move(pool));
    // Copied block by block, each freed once copied.
    std::vector<uint64_t> candidates;
    candidates.reserve(found.inodes.size());
    for (; !found.inodes.empty(); found.inodes.pop_front())
        candidates.push_back(found.inodes.front());
    // The links are recorded now, while the load is still counted against its memory check: the first
    // change would need this memory too, unchecked.
    found.filter = FileTree::InodeFilter(0);
    TreeWriter(*tree).recordArchivedLinks(std::move(candidates));
    return tree;
}

/// The most memory treeFromRecords takes at its peak for `nodeCount` records whose names total at most
/// `nameBytes`, whatever shape the tree has: the record pages; the name pages (a name that does not fit the
/// rest of a page starts the next, so every page but the last holds at least pageBytes - maxNameLength
/// bytes); the sibling table of a block as wide as the entry and the inode of every record as a duplicate
/// link, or the making of the record of links; and a fixed part: page tables, the root's arena, pages mapped
/// ahead, read buffers.
uint64_t loadMemoryBytes(uint64_t nodeCount, uint64_t nameBytes) {
    using Wide = unsigned __int128;
    // Pages mapped beyond the ones filled, of each kind: a group rounded up and the one mapped ahead, or
    // what is left of a huge-page reservation.
    constexpr uint64_t mappedAheadBytes = uint64_t(16) << 20;
    // Besides: the two arenas' page tables and the root's pages, and the read buffers.
    constexpr uint64_t fixedBytes =
        2 * mappedAheadBytes + (uint64_t(2) << 20) + 2 * (ReadAhead::headBytes + ReadAhead::bodyBytes);
    // The deque's blocks and their map, over its 8 bytes an inode, and the filter of every file's inode.
    constexpr uint64_t duplicateBytes = 9 + 2;
    // Duplicates are gathered beside the sibling table, then copied into one array once it is gone, with
    // which the record of links is made.
    constexpr uint64_t workingBytes =
        std::max({SiblingNames::tableSlotsPerName * sizeof(uint64_t) + duplicateBytes,
                  duplicateBytes + sizeof(uint64_t), FileTree::linkRecordBytesPerNode});
    const Wide nodePages = (Wide(nodeCount) + Arena::nodesPerPage - 1) / Arena::nodesPerPage;
    const Wide names = std::min<Wide>(nameBytes, Wide(nodeCount) * Arena::maxNameLength);
    const Wide namePages = names / (Arena::pageBytes - Arena::maxNameLength) + 1;
    const Wide total = nodePages * Arena::nodePageBytes + namePages * Arena::pageBytes +
                       Wide(nodeCount) * workingBytes + SiblingNames::windowNames * sizeof(uint64_t) * 3 +
                       fixedBytes;
    return uint64_t(std::min<Wide>(total, UINT64_MAX));
}

Input entryInput(const TreeArchive::Entry& entry) {
    const size_t dataSize = entry.data ? entry.data->size() : 0;
    if (entry.recordsOffset < 0 || uint64_t(entry.recordsOffset) > dataSize)
        throw TreeArchive::ArchiveError(TreeArchive::ArchiveError::Kind::truncated);
    Input in(dataSize ? entry.data->data() : nullptr, dataSize, size_t(entry.recordsOffset));
    in.setIdentities(entry.identities);
    return in;
}

} // namespace

std::unique_ptr<FileTree> TreeArchive::buildTree(const Entry& entry) {
    Input in = entryInput(entry);
    return treeFromRecords(entry.pathBytes, in, entry.nodeCount, entry.identities ? entry.device : 0);
}

void TreeArchive::graft(const Entry& entry, FileTree& tree, NodeRef target) {
    Input in = entryInput(entry);
    TreeWriter(tree).keepingLinksAtomically(
        [&] { graftRecords(tree, in, entry.nodeCount, target, true, entry.identities ? entry.device : 0); });
}

std::unique_ptr<FileTree> TreeArchive::readTree(const Source& source, uint64_t maxBytes, bool readAhead) {
    return readTree(source, maxBytes, readAhead, Budget());
}

std::unique_ptr<FileTree> TreeArchive::readTree(const Source& source, uint64_t maxBytes, bool readAhead,
                                                const Budget& budget) {
    Input in(source, maxBytes, readAhead);
    const uint32_t entryCount = takeStreamHeader(in);
    if (entryCount == 0) throw ArchiveError(ArchiveError::Kind::truncated);
    const EntryHead head = takeEntryHead(in);
    if (head.nodeCount > budget.nodes)
        throw ArchiveError(ArchiveError::Kind::tooLarge, "it holds " + std::to_string(head.nodeCount) +
                                                             " items where " + std::to_string(budget.nodes) +
                                                             " were saved");
    // What the load will take at its peak, its names counted at the most the stream's limit leaves beside
    // the records' fixed fields.
    const uint64_t names = in.available() - head.nodeCount * in.recordBytes();
    const uint64_t needed = loadMemoryBytes(head.nodeCount, names);
    if (needed > budget.memoryBytes)
        throw ArchiveError(ArchiveError::Kind::tooLarge,
                           "its " + std::to_string(head.nodeCount) + " items need " + mebibytes(needed) +
                               " of memory, and " + mebibytes(budget.memoryBytes) + " are available");
    auto tree = treeFromRecords(head.path, in, head.nodeCount, head.device);
    // The stream ends with its last entry: bytes after it are not part of any archive we write.
    for (uint32_t i = 1; i < entryCount; ++i) {
        const EntryHead later = takeEntryHead(in);
        for (uint64_t k = 0; k < later.nodeCount; ++k)
            in.skipRecord();
    }
    if (!in.atEnd()) malformed("bytes after the last entry");
    return tree;
}

} // namespace hv
