#pragma once

#include "tree/NodeRef.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace hv {

class FileTree;

/// The binary tree archive: "HVT2", a 32-bit entry count, then per entry a path, the device its inodes
/// belong to (u64, 0 for none) and its nodes as breadth-first records (all integers little-endian, no
/// padding). The helper streams it through a pipe; the saved-scan store compresses it. Stateless: a
/// namespace of static operations.
///
/// Record: nameLength u16, name, size u64, flags u16 (removed bit always clear), childCount u32,
/// descendantCount u32, inode u64 (0 for none). Records of one entry: the root, then each listed node's
/// children in block order.
///
/// Streams of the earlier format, "HVT1" (no device, records without the inode), are still read; their
/// trees record no identities (FileTree::identity gives nothing), so nothing in them can be proven to be
/// the object on disk.
class TreeArchive {
public:
    TreeArchive() = delete;

    using Bytes = std::vector<uint8_t>;
    /// Fills `into` with up to `capacity` next bytes of a stream and returns how many; 0 at its end. May
    /// throw.
    using Source = std::function<size_t(uint8_t* into, size_t capacity)>;
    /// Receives the stream in order, one chunk at a time; may throw to stop the writer.
    using Sink = std::function<void(std::span<const uint8_t>)>;

    /// Every chunk but the last holds at least this many bytes.
    static constexpr size_t chunkBytes = 1'048'576;
    static constexpr size_t recordFixedBytes = 28;
    /// A record's fixed bytes in an "HVT1" stream.
    static constexpr size_t legacyRecordFixedBytes = 20;
    static constexpr size_t headerBytes = 8;
    /// The size of each buffer a read-ahead reader (readTree) fills from its source.
    static constexpr size_t readAheadBufferBytes = 1'048'576;
    /// The longest entry path: the longest path the system opens (PATH_MAX less its terminator).
    static constexpr size_t maxPathBytes = 4095;

    /// Why a stream or entry was refused. badMagic and truncated come from the framing; malformed means the
    /// framing fits but the content cannot be a tree (bad names, inconsistent counts or totals); tooLarge
    /// that a pulled stream passed the caller's byte limit.
    class ArchiveError : public std::runtime_error {
    public:
        enum class Kind { badMagic, truncated, malformed, tooLarge };
        explicit ArchiveError(Kind kind, const std::string& detail = {});
        [[nodiscard]] Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    /// One parsed entry. Shares the stream's bytes (`data`) instead of copying records; holding an entry
    /// keeps the whole stream alive.
    struct Entry {
        std::string pathBytes;             ///< the scanned path exactly as stored
        uint64_t device = 0;               ///< the device its inodes belong to; 0 for none
        bool identities = true;            ///< false for an "HVT1" entry, whose records carry no inode
        uint64_t nodeCount = 0;            ///< records of this entry, root included
        std::shared_ptr<const Bytes> data; ///< the whole stream
        int64_t recordsOffset = 0;         ///< offset of the entry's first record in `data`

        /// The path for display (invalid UTF-8 shown as U+FFFD).
        [[nodiscard]] std::string path() const;
    };

    /// One tree to write and the path its entry carries. The tree is only read.
    struct Item {
        std::string pathBytes;
        const FileTree* tree = nullptr;
        /// Removed nodes written as ordinary nodes, their sizes and counts added back into their ancestors:
        /// the Waste bin's items, so that a reload can put them back into the bin. Every other removed node
        /// (an item the bin has emptied) is left out with its subtree, and totals are as the tree shows them.
        std::vector<NodeRef> keptRemoved = {};
    };

    /// A self-contained copy of what the writer needs from some trees, taken on the thread that owns them
    /// at the cost of a counter per page: it holds their node pages (an arena copies a held page before it
    /// changes a record on it) and their append-only name pages. After that the trees may change or go
    /// away while another thread writes the snapshot. The pages are held until the snapshot is destroyed:
    /// the stream's names and records are read from them, never copied (12 bytes of layout per node). The
    /// breadth-first order is laid out the first time it is needed (by streamSize, nodeCount or write), on
    /// that caller's thread.
    class Snapshot {
    public:
        /// Throws std::invalid_argument for an item path that is empty, holds NUL or is longer than
        /// maxPathBytes (no reader would take it).
        explicit Snapshot(const std::vector<Item>& items);
        ~Snapshot();
        Snapshot(const Snapshot&) = delete;
        Snapshot& operator=(const Snapshot&) = delete;

        /// Exact byte length of the stream that write(snapshot, ...) produces.
        [[nodiscard]] uint64_t streamSize() const;
        [[nodiscard]] size_t entryCount() const { return m_trees.size(); }
        [[nodiscard]] const std::string& pathBytes(size_t entry) const { return m_trees[entry].pathBytes; }
        /// Records written for the entry, root included: counted by the walk, never taken from a count the
        /// tree's records claim (a tree read from an untrusted archive may claim any).
        [[nodiscard]] uint64_t nodeCount(size_t entry) const;

    private:
        friend class TreeArchive;
        /// One written node in stream order. Its name, flags and own size are read from the held arena
        /// pages when the stream is written, so the layout copies no names.
        struct Record {
            NodeRef ref;
            uint32_t childCount;      ///< children written
            uint32_t descendantCount; ///< nodes written below it
        };
        /// What a record's size gains from removed nodes put back below it (kept mode only).
        struct AddedSize {
            uint32_t position;
            uint64_t bytes;
        };

    public:
        struct FrozenArena; ///< one arena's records and names as they were

    private:
        struct Tree {
            std::string pathBytes;
            uint64_t device = 0;
            NodeRef root;
            std::vector<uint32_t> keptRemoved; ///< raw refs, ascending
            std::vector<FrozenArena> arenas;   ///< held until the snapshot goes
            std::vector<Record> records;
            std::vector<AddedSize> addedSizes; ///< by descending position
            uint64_t nameBytes = 0;
        };
        /// Lays out every tree's records once, on the first caller's thread.
        void layOut() const;

        mutable std::vector<Tree> m_trees;
        mutable std::once_flag m_laidOut;
    };

    /// The stream's first headerBytes: "HVT2" and `entryCount`; for writers that put a stream together from
    /// entries written one at a time.
    [[nodiscard]] static std::array<uint8_t, headerBytes> streamHeader(uint32_t entryCount);
    /// Writes one stream with one entry per item, in order, handing it to `sink` in chunks (each at least
    /// chunkBytes but the last, which may be empty). The trees must not change meanwhile. Throws whatever the
    /// sink throws, at once; the sink has then received a prefix of the stream.
    static void write(const std::vector<Item>& items, const Sink& sink);
    /// The same stream from a snapshot; safe on any thread.
    static void write(const Snapshot& snapshot, const Sink& sink);
    /// Writes the stream into a new private file (mode 0600) that then replaces `file` (AtomicFile). Throws
    /// std::system_error when creating, writing or replacing fails; `file` is then as it was.
    static void write(const std::vector<Item>& items, const std::filesystem::path& file);

    /// Parses the framing of a whole stream into its entries, in order. Checks only that every length and
    /// count fits the data (records are checked by the graft). Throws ArchiveError: badMagic when the first
    /// 4 bytes are neither "HVT2" nor "HVT1", truncated when anything would pass the end (a node count is
    /// checked against the bytes left before anything is read), malformed for an entry path that is empty,
    /// holds NUL or is longer than maxPathBytes, and for bytes after the last entry. A null buffer counts as
    /// empty.
    static std::vector<Entry> read(std::shared_ptr<const Bytes> data);

    /// A new tree holding one entry: the root (named after the entry path's last component, "/" for "/",
    /// flags `directory` alone) alone in arena 0, every other node in live arena 1, child blocks in the
    /// archived order. Throws what graft() throws, or EngineLimitError for a root name over 65,535 bytes.
    [[nodiscard]] static std::unique_ptr<FileTree> buildTree(const Entry& entry);
    /// Puts the entry's nodes below `target` of `tree` in place of its children (all into one live arena),
    /// gives the target the archived root's size and descendant count, clears its restricted and partial
    /// flags and carries the differences to its ancestors (none when the target is removed; up to and
    /// including the first removed ancestor otherwise). Each object the entry's files name counts once in the
    /// whole tree: a link of an object the tree already counts elsewhere arrives as a hard-link duplicate
    /// (its folders' totals shrink with it), and the record of links follows (found by a sweep of the tree's
    /// records: an archive keeps no link counts). The entry is untrusted: ArchiveError truncated when a
    /// record passes the end of the data, malformed for an empty/"."/".." name or one holding "/" or NUL,
    /// two siblings with one name, child counts that disagree with nodeCount, a folder (the root included)
    /// whose children's sizes or counts do not add up to its own, a record with children that is not a
    /// folder, a folder without children that holds bytes (but a mount point counted with a fixed size), a
    /// hard-link duplicate that holds bytes, or totals that would overflow the target's ancestors, now or
    /// once the Waste bin puts back the target or a removed ancestor; EngineLimitError when the nodes would
    /// not fit one arena. On any error the tree is exactly as before.
    static void graft(const Entry& entry, FileTree& tree, NodeRef target);

    /// What readTree may build from a stream.
    struct Budget {
        /// The most records the entry may hold (a count its owner vouches for).
        uint64_t nodes = UINT64_MAX;
        /// The most memory the load may take at its peak, whatever the tree's shape: its records and names,
        /// the tables it works with beside them, and a fixed part for page tables, pages mapped ahead and
        /// read buffers (not the source's own memory, nor thread stacks). Names are counted at the most the
        /// stream's byte limit leaves for them, so this bounds a stream of unlimited length only by its
        /// records.
        uint64_t memoryBytes = UINT64_MAX;
    };

    /// Builds a tree from the first entry of a stream pulled from `source` piece by piece, as read() and
    /// buildTree() of the first entry do, but never holding more than a small buffer of the stream.
    /// Then steps over the framing of any later entries and pulls the source to its end (so a checksumming
    /// source checks it). Throws what buildTree throws, truncated for a stream without entries, malformed
    /// for a bad entry path (as read()) or bytes after the last entry, and tooLarge once more than `maxBytes`
    /// were pulled, for a node count that needs more bytes than `maxBytes` leaves, and for a first entry
    /// past `budget` (all checked before anything is allocated for the entry's nodes); and whatever the
    /// source throws. The source writes straight into the reader's buffer: no copy of the stream is made.
    /// With `readAhead`, the source is pulled on a thread of its own, one 1 MiB buffer ahead of the decoding
    /// (never on two threads at once, and never after readTree returns): for large streams whose source
    /// works for its bytes (decompression), so that the two overlap.
    [[nodiscard]] static std::unique_ptr<FileTree> readTree(const Source& source, uint64_t maxBytes,
                                                            bool readAhead, const Budget& budget);
    /// readTree without a budget.
    [[nodiscard]] static std::unique_ptr<FileTree> readTree(const Source& source, uint64_t maxBytes,
                                                            bool readAhead = false);
};

} // namespace hv
