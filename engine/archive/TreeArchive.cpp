#include "archive/TreeArchive.h"

#include "base/UniqueFd.h"
#include "base/Utf8.h"
#include "tree/EngineLimitError.h"
#include "tree/FileTree.h"
#include "tree/TreeWriter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace hv {

namespace {

constexpr uint8_t magic[4] = {'H', 'V', 'T', '1'};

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

/// Reads fixed-width fields from bytes in memory or pulled piece by piece from a source; passing the end of
/// the data throws `truncated`. Views it returns stay valid until the next call.
class Input {
public:
    Input(const uint8_t* data, size_t size, size_t pos) : m_data(data), m_end(size), m_pos(pos) {}
    explicit Input(const TreeArchive::Source& pull, uint64_t maxBytes) : m_pull(&pull), m_maxBytes(maxBytes) {
        m_buffer.resize(pullBytes);
        m_data = m_buffer.data();
    }
    [[nodiscard]] size_t pos() const { return m_pos; }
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
        need(uint64_t(nameLength) + TreeArchive::recordFixedBytes);
        m_pos += nameLength + TreeArchive::recordFixedBytes;
    }
    /// Pulls the source dry (a checksumming source verifies the end); the bytes are ignored.
    void drain() {
        if (!m_pull) return;
        while (pullMore())
            m_pos = m_end = 0;
    }

private:
    static constexpr size_t pullBytes = 1u << 20;

    bool pullMore() {
        if (m_end == m_buffer.size()) return true;
        const size_t n = (*m_pull)(m_buffer.data() + m_end, m_buffer.size() - m_end);
        m_pulled += n;
        if (m_pulled > m_maxBytes) throw TreeArchive::ArchiveError(TreeArchive::ArchiveError::Kind::tooLarge);
        m_end += n;
        return n > 0;
    }
    [[gnu::noinline]] void refillOrThrow(uint64_t n) {
        if (!refill(n)) throw TreeArchive::ArchiveError(TreeArchive::ArchiveError::Kind::truncated);
    }
    bool refill(uint64_t n) {
        if (!m_pull) return false;
        if (n > m_maxBytes) throw TreeArchive::ArchiveError(TreeArchive::ArchiveError::Kind::tooLarge);
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_end - m_pos);
        m_end -= m_pos;
        m_pos = 0;
        if (n > m_buffer.size()) m_buffer.resize(size_t(n));
        m_data = m_buffer.data();
        while (m_end < n)
            if (!pullMore()) return false;
        return true;
    }

    const uint8_t* m_data = nullptr;
    size_t m_end = 0;
    size_t m_pos = 0;
    const TreeArchive::Source* m_pull = nullptr;
    uint64_t m_maxBytes = 0;
    uint64_t m_pulled = 0;
    std::vector<uint8_t> m_buffer;
};

struct RawRecord {
    std::string_view name;
    uint64_t size;
    uint16_t flags;
    uint32_t childCount;
    uint32_t descendantCount;
};

inline RawRecord takeRecord(Input& in) {
    in.need(2);
    const size_t nameLength = loadLE<uint16_t>(in.at());
    const size_t length = nameLength + TreeArchive::recordFixedBytes;
    in.need(length);
    const uint8_t* p = in.at() + 2;
    RawRecord r;
    r.name = std::string_view(reinterpret_cast<const char*>(p), nameLength);
    p += nameLength;
    r.size = loadLE<uint64_t>(p);
    r.flags = loadLE<uint16_t>(p + 8);
    r.childCount = loadLE<uint32_t>(p + 10);
    r.descendantCount = loadLE<uint32_t>(p + 14);
    in.advance(length);
    return r;
}

[[noreturn]] void malformed(const char* why) {
    throw TreeArchive::ArchiveError(TreeArchive::ArchiveError::Kind::malformed, why);
}

bool isAcceptableName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name)
        if (c == '/' || c == '\0') return false;
    return true;
}

} // namespace

TreeArchive::ArchiveError::ArchiveError(Kind kind, const std::string& detail)
    : std::runtime_error(detail.empty() ? std::string(kindText(kind))
                                        : std::string(kindText(kind)) + ": " + detail),
      m_kind(kind) {}

std::string TreeArchive::Entry::path() const {
    return Utf8::decodeLossy(pathBytes);
}

// ---- writing ---------------------------------------------------------------------------------------------

TreeArchive::Snapshot::Snapshot(const std::vector<Item>& items) {
    m_trees.reserve(items.size());
    std::vector<NodeRef> listed;
    std::vector<uint32_t> parentPos;
    for (const Item& item : items) {
        const FileTree& tree = *item.tree;
        Tree& out = m_trees.emplace_back();
        out.pathBytes = item.pathBytes;
        // The root's count is exact for a consistent tree; nodeCount() bounds it for any other.
        const size_t expected =
            size_t(std::min<uint64_t>(uint64_t(tree.descendantCount(tree.root())) + 1, tree.nodeCount()));
        listed.clear();
        parentPos.clear();
        listed.reserve(expected);
        parentPos.reserve(expected);
        out.records.reserve(expected);
        out.names.reserve(expected * 16);
        listed.push_back(tree.root());
        parentPos.push_back(0);
        for (size_t k = 0; k < listed.size(); ++k) {
            const NodeRef ref = listed[k];
            const Node& n = tree.record(ref);
            const std::string_view name = tree.nameBytes(ref);
            uint32_t written = 0;
            for (NodeRef c : tree.children(ref)) {
                if (tree.record(c).flags.contains(NodeFlags::removed)) continue;
                listed.push_back(c);
                parentPos.push_back(uint32_t(k));
                ++written;
            }
            out.records.push_back({n.size, out.names.size(), written, 0, uint16_t(name.size()),
                                   (n.flags - NodeFlags::removed).rawValue});
            out.names.append(name);
        }
        // Children always follow their parent, so one backward pass sums the subtrees.
        for (size_t k = out.records.size(); k-- > 1;)
            out.records[parentPos[k]].descendantCount += out.records[k].descendantCount + 1;
    }
}

uint64_t TreeArchive::Snapshot::streamSize() const {
    uint64_t total = headerBytes;
    for (const Tree& t : m_trees)
        total += 4 + t.pathBytes.size() + 8 + t.records.size() * recordFixedBytes + t.names.size();
    return total;
}

void TreeArchive::write(const Snapshot& snapshot, const Sink& sink) {
    ChunkBuffer out(sink);
    out.append(magic, 4);
    out.put(uint32_t(snapshot.m_trees.size()));
    for (const Snapshot::Tree& t : snapshot.m_trees) {
        out.put(uint32_t(t.pathBytes.size()));
        out.append(t.pathBytes.data(), t.pathBytes.size());
        out.put(uint64_t(t.records.size()));
        for (const Snapshot::Record& r : t.records) {
            uint8_t* at = out.reserve(recordFixedBytes + r.nameLength);
            storeLE(at, r.nameLength);
            std::memcpy(at + 2, t.names.data() + r.nameStart, r.nameLength);
            at += 2 + r.nameLength;
            storeLE(at, r.size);
            storeLE(at + 8, r.flags);
            storeLE(at + 10, r.childCount);
            storeLE(at + 14, r.descendantCount);
            out.flushIfFull();
        }
    }
    out.flush();
}

void TreeArchive::write(const std::vector<Item>& items, const Sink& sink) {
    write(Snapshot(items), sink);
}

void TreeArchive::write(const std::vector<Item>& items, const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
    write(items, [&](std::span<const uint8_t> chunk) {
        for (size_t done = 0; done < chunk.size();) {
            const ssize_t n = ::write(fd.get(), chunk.data() + done, chunk.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "cannot write " + file.string());
            }
            done += size_t(n);
        }
    });
}

// ---- reading ---------------------------------------------------------------------------------------------

std::vector<TreeArchive::Entry> TreeArchive::read(std::shared_ptr<const Bytes> data) {
    static const Bytes empty;
    const Bytes& bytes = data ? *data : empty;
    Input in(bytes.data(), bytes.size(), 0);
    const std::string_view head = in.bytes(4);
    if (std::memcmp(head.data(), magic, 4) != 0) throw ArchiveError(ArchiveError::Kind::badMagic);
    const uint32_t entryCount = in.take<uint32_t>();
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < entryCount; ++i) {
        Entry e;
        const uint32_t pathLength = in.take<uint32_t>();
        e.pathBytes = std::string(in.bytes(pathLength));
        e.nodeCount = in.take<uint64_t>();
        e.recordsOffset = int64_t(in.pos());
        // Each record takes at least 20 bytes, so a huge count runs out of data quickly.
        for (uint64_t k = 0; k < e.nodeCount; ++k)
            in.skipRecord();
        e.data = data;
        entries.push_back(std::move(e));
    }
    return entries;
}

// ---- trees from entries ----------------------------------------------------------------------

namespace {

/// The graft proper, reading `nodeCount` records from `in`. Names are interned when asked (grafts into a
/// shown tree share the live arena's names); a tree built from scratch appends them, which is faster and,
/// with the intern table's own 8 bytes a slot, no larger.
void graftRecords(FileTree& tree, Input& in, uint64_t nodeCount, NodeRef target, bool intern) {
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
        std::vector<Pending> queue{{target, root.childCount, root.descendantCount, root.size}};
        NodeRef targetFirst = NodeRef::none();
        uint64_t unread = nodeCount - 1;
        for (size_t qi = 0; qi < queue.size(); ++qi) {
            const Pending p = queue[qi];
            if (p.count > unread) malformed("child counts pass the entry's node count");
            unread -= p.count;
            uint64_t sizeSum = 0;
            uint64_t countSum = 0;
            NodeRef first = NodeRef::none();
            for (uint32_t i = 0; i < p.count; ++i) {
                const RawRecord r = takeRecord(in);
                if (!isAcceptableName(r.name)) malformed("bad name");
                if (__builtin_add_overflow(sizeSum, r.size, &sizeSum)) malformed("sizes overflow");
                countSum += uint64_t(r.descendantCount) + 1;
                Node n;
                n.size = r.size;
                n.descendantCount = r.descendantCount;
                n.flags = NodeFlags(r.flags) - NodeFlags::removed;
                n.parent = p.parent;
                n.nameOffset = intern ? arena.internName(r.name) : arena.appendName(r.name);
                n.nameLength = uint16_t(r.name.size());
                const NodeRef made = arena.appendNode(n);
                if (i == 0) first = made;
                if (r.childCount > 0) queue.push_back({made, r.childCount, r.descendantCount, r.size});
            }
            if (sizeSum > p.size || countSum > p.descendants)
                malformed("children exceed their parent's totals");
            if (qi == 0) {
                targetFirst = first; // the target is linked last, once everything has been read
            } else {
                Node& made = writer.record(p.parent);
                made.firstChild = first;
                made.childCount = p.count;
            }
        }
        if (unread != 0) malformed("records outside the entry's tree");

        Node& t = writer.record(target);
        t.firstChild = targetFirst;
        t.childCount = root.childCount;
        t.flags.remove(NodeFlags::restricted | NodeFlags::partial);
        writer.updateTotals(target, root.size, root.descendantCount, false);
    });
}

/// A tree whose root (named after `path`) is alone in arena 0, filled from the records in `in`.
std::unique_ptr<FileTree> treeFromRecords(const std::string& path, Input& in, uint64_t nodeCount) {
    auto tree = TreeWriter::newTree(path, TreeWriter::rootNameOf(path));
    graftRecords(*tree, in, nodeCount, tree->root(), false);
    return tree;
}

Input entryInput(const TreeArchive::Entry& entry) {
    const size_t dataSize = entry.data ? entry.data->size() : 0;
    if (entry.recordsOffset < 0 || uint64_t(entry.recordsOffset) > dataSize)
        throw TreeArchive::ArchiveError(TreeArchive::ArchiveError::Kind::truncated);
    return Input(dataSize ? entry.data->data() : nullptr, dataSize, size_t(entry.recordsOffset));
}

} // namespace

std::unique_ptr<FileTree> TreeArchive::buildTree(const Entry& entry) {
    Input in = entryInput(entry);
    return treeFromRecords(entry.pathBytes, in, entry.nodeCount);
}

void TreeArchive::graft(const Entry& entry, FileTree& tree, NodeRef target) {
    Input in = entryInput(entry);
    graftRecords(tree, in, entry.nodeCount, target, true);
}

std::unique_ptr<FileTree> TreeArchive::readTree(const Source& source, uint64_t maxBytes) {
    Input in(source, maxBytes);
    const std::string_view head = in.bytes(4);
    if (std::memcmp(head.data(), magic, 4) != 0) throw ArchiveError(ArchiveError::Kind::badMagic);
    if (in.take<uint32_t>() == 0) throw ArchiveError(ArchiveError::Kind::truncated);
    const uint32_t pathLength = in.take<uint32_t>();
    std::string path(in.bytes(pathLength));
    const uint64_t nodeCount = in.take<uint64_t>();
    auto tree = treeFromRecords(path, in, nodeCount);
    in.drain();
    return tree;
}

} // namespace hv
