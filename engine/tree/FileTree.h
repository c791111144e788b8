#pragma once

#include "base/ZeroedArray.h"
#include "tree/Arena.h"
#include "tree/DirectoryListing.h"
#include "tree/FileIdentity.h"
#include "tree/Node.h"
#include "tree/NodeFlags.h"
#include "tree/NodeRef.h"
#include "tree/RefreshResult.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace hv {

// tree/: what a tree is. FileTree is the type to read first: the reads every other part uses and the only
// changes the app may make (remove, restore, graft, applyListing), each keeping every total and link
// consistent. Its records are 32-byte Nodes in paged Arenas, named by NodeRefs. Trees are built by the
// scanner and the archive reader through TreeWriter, the engine's own write access (engine/README.md).

/// One scanned folder tree held in paged arenas: a root node, its root path and every record below it.
///
/// Ownership: the tree owns its arenas; refs and name views it hands out stay valid while it lives (names
/// views until the arena is dropped with the tree). No lock: writes (Waste bin, refresh, grafts) must be
/// serialised by the caller, and nothing may read on another thread while one runs.
///
/// Refs passed in must belong to this tree; a ref from outside (drag payloads, saved data) is checked with
/// isValid() first.
class FileTree {
public:
    /// The contiguous child block of a node (removed children included), as a random-access range of refs.
    struct Children {
        NodeRef first;
        uint32_t count = 0;

        class Iterator {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = NodeRef;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = NodeRef;

            Iterator() = default;
            explicit Iterator(uint32_t raw) : m_raw(raw) {}
            NodeRef operator*() const { return NodeRef(m_raw); }
            NodeRef operator[](difference_type n) const { return NodeRef(uint32_t(m_raw + n)); }
            Iterator& operator++() { return ++m_raw, *this; }
            Iterator operator++(int) { return Iterator(m_raw++); }
            Iterator& operator--() { return --m_raw, *this; }
            Iterator operator--(int) { return Iterator(m_raw--); }
            Iterator& operator+=(difference_type n) { return m_raw = uint32_t(m_raw + n), *this; }
            Iterator& operator-=(difference_type n) { return m_raw = uint32_t(m_raw - n), *this; }
            friend Iterator operator+(Iterator i, difference_type n) { return i += n; }
            friend Iterator operator+(difference_type n, Iterator i) { return i += n; }
            friend Iterator operator-(Iterator i, difference_type n) { return i -= n; }
            friend difference_type operator-(Iterator a, Iterator b) {
                return difference_type(a.m_raw) - difference_type(b.m_raw);
            }
            friend auto operator<=>(Iterator, Iterator) = default;

        private:
            uint32_t m_raw = 0;
        };

        [[nodiscard]] Iterator begin() const { return Iterator(first.raw); }
        [[nodiscard]] Iterator end() const { return Iterator(first.raw + count); }
        [[nodiscard]] size_t size() const { return count; }
        [[nodiscard]] bool empty() const { return count == 0; }
        [[nodiscard]] NodeRef operator[](size_t i) const { return first.advanced(uint32_t(i)); }
        /// Whether `ref` lies in this block.
        [[nodiscard]] bool contains(NodeRef ref) const {
            return !first.isNone() && ref.raw - first.raw < count;
        }
    };

    /// A set of inodes that may answer yes for one it does not hold (rarely: 2 to 4 bits an item it was
    /// sized for, small enough to stay in the cache), never no for one it holds. What the archive reader uses
    /// to find the few files that share an object among millions.
    class InodeFilter {
    public:
        explicit InodeFilter(uint64_t items)
            : m_bits(std::clamp(int(std::bit_width(items * 2)), 6, 40)), m_words(words(m_bits)) {}
        /// Adds `inode`; whether it was (or seemed) there already.
        bool testAndSet(uint64_t inode) {
            const uint64_t at = slot(inode), bit = uint64_t(1) << (at % 64);
            const bool was = m_words[at / 64] & bit;
            m_words[at / 64] |= bit;
            return was;
        }

    private:
        /// The inode's low bits, the others folded in: the files of a folder, whose inodes are mostly near
        /// one another, fall near one another, so that a pass over millions of them stays in the cache.
        [[nodiscard]] uint64_t slot(uint64_t inode) const {
            return (inode ^ (inode >> m_bits) ^ (inode >> (2 * m_bits))) & ((uint64_t(1) << m_bits) - 1);
        }
        /// Zeroed words for `bits`, in one huge page or more once they fill a good part of one: where each
        /// first write to a small page exits to the host, a huge page costs less than a few hundred of them.
        static ZeroedArray<uint64_t> words(int bits) {
            const size_t count = (size_t(1) << bits) / 64, unit = hugePageBytes / sizeof(uint64_t);
            if (count < unit / 8) return ZeroedArray<uint64_t>(count);
            return ZeroedArray<uint64_t>::inHugePages((count + unit - 1) / unit * unit);
        }
        int m_bits;
        ZeroedArray<uint64_t> m_words;
    };

    ~FileTree();
    FileTree(const FileTree&) = delete;
    FileTree& operator=(const FileTree&) = delete;

    // ---- reads -------------------------------------------------------------------------------------------

    /// The root path as bytes, exactly as the scanner standardized it ("/" for the whole disk).
    [[nodiscard]] const std::string& rootPathBytes() const { return m_rootPath; }
    /// The root path for display (invalid UTF-8 shown as U+FFFD).
    [[nodiscard]] std::string rootPath() const;
    [[nodiscard]] NodeRef root() const { return m_root; }
    /// The device of the file system the tree was scanned on; 0 when not recorded (a tree from an archive
    /// that carried no identities). Every node but a mount point lies on it.
    [[nodiscard]] uint64_t device() const { return m_device; }
    /// The object the scan or the last listing saw under the node's name: the tree's device and the node's
    /// inode; nothing when either was not recorded.
    [[nodiscard]] std::optional<FileIdentity> identity(NodeRef ref) const {
        const uint64_t inode = record(ref).inode;
        if (m_device == 0 || inode == 0) return std::nullopt;
        return FileIdentity{m_device, inode};
    }

    /// Whether `ref` names an existing record of this tree (its arena exists and its index is below that
    /// arena's node count). Refs from outside are checked with this before any other call.
    [[nodiscard]] bool isValid(NodeRef ref) const;

    /// The record of a ref, read-only (the engine writes records through TreeWriter).
    [[nodiscard]] const Node& record(NodeRef ref) const {
        // The arena's read-only lookup: the writable one copies a page that a save's snapshot holds.
        return std::as_const(*m_arenas[ref.arenaId()]).node(ref.index());
    }

    /// The node's raw name bytes; the view lives as long as the tree.
    [[nodiscard]] std::string_view nameBytes(NodeRef ref) const;
    /// Calls `body` once with the node's raw name bytes and returns its result.
    template <typename F>
    decltype(auto) withNameBytes(NodeRef ref, F&& body) const {
        return std::forward<F>(body)(nameBytes(ref));
    }
    /// The node's name for display: UTF-8, each invalid sequence replaced by U+FFFD.
    [[nodiscard]] std::string name(NodeRef ref) const;
    /// The node's absolute path as bytes, for system calls and store keys.
    [[nodiscard]] std::string pathBytes(NodeRef ref) const;
    /// The node's absolute path for display.
    [[nodiscard]] std::string path(NodeRef ref) const;

    [[nodiscard]] uint64_t size(NodeRef ref) const { return record(ref).size; }
    [[nodiscard]] NodeFlags flags(NodeRef ref) const { return record(ref).flags; }
    [[nodiscard]] bool isDirectory(NodeRef ref) const { return flags(ref).contains(NodeFlags::directory); }
    [[nodiscard]] uint32_t descendantCount(NodeRef ref) const { return record(ref).descendantCount; }
    [[nodiscard]] Children children(NodeRef ref) const;
    /// The parent, or nothing for the root.
    [[nodiscard]] std::optional<NodeRef> parent(NodeRef ref) const;
    /// Refs from the root down to and including `ref`.
    [[nodiscard]] std::vector<NodeRef> ancestry(NodeRef ref) const;
    /// The children (removed ones included), largest first; equal sizes keep block order.
    [[nodiscard]] std::vector<NodeRef> sortedChildren(NodeRef ref) const;
    /// Whether the child block is already largest first (equal sizes in any order), as finalize leaves it;
    /// sortedChildren then gives the block as it stands.
    [[nodiscard]] bool childrenLargestFirst(NodeRef ref) const {
        const Children block = children(ref);
        for (uint32_t i = 1; i < block.count; ++i)
            if (size(block[i - 1]) < size(block[i])) return false;
        return true;
    }
    /// The node reached from the root by one child name per component, matched by exact bytes in block order
    /// (removed children included); nothing when a component has no match. An empty list gives the root.
    [[nodiscard]] std::optional<NodeRef> lookup(const std::vector<std::string>& components) const;
    /// The first child of `folder` in block order whose name is exactly `name` (removed children included);
    /// nothing when none is. Constant time however wide the folder: the names of a wide folder are indexed
    /// on first use, and the index is made again once the folder's block has changed. May run beside other
    /// readers on other threads.
    [[nodiscard]] std::optional<NodeRef> child(NodeRef folder, std::string_view name) const;

    /// Records in all arenas, abandoned ones included.
    [[nodiscard]] uint64_t nodeCount() const;
    /// Bytes of all allocated node and name pages.
    [[nodiscard]] uint64_t memoryFootprint() const;
    /// Records that refreshes have abandoned.
    [[nodiscard]] uint64_t garbageNodeCount() const { return m_garbageNodeCount; }
    [[nodiscard]] size_t arenaCount() const { return m_arenas.size(); }
    /// Nodes held in live arenas (those refreshes and grafts append to).
    [[nodiscard]] int64_t liveNodeCount() const;
    /// A live arena takes new nodes until it holds this many; then a new one is started.
    static constexpr uint32_t liveArenaReuseLimit = 1u << 25;

    /// Whether the node is still reachable from the root (removed nodes keep their slot and stay attached).
    [[nodiscard]] bool isAttached(NodeRef ref) const;
    /// The node when attached, else its nearest attached ancestor, else the root.
    [[nodiscard]] NodeRef nearestAttached(NodeRef ref) const;
    /// The restricted folders a deep scan must revisit, outside the Waste bin: pre-order, each block visited
    /// from its last child to its first. Only the root and folders are examined.
    [[nodiscard]] std::vector<NodeRef> restrictedNodes() const;

    // ---- Waste bin ---------------------------------------------------------------------------------------

    /// Marks the node removed and takes it out of its ancestors' totals, up to and including the first
    /// removed ancestor. Returns the bytes taken out, or 0 when it was already removed.
    uint64_t remove(NodeRef ref);
    /// Undoes remove(); nothing when the node is not removed. Throws EngineLimitError when putting the node
    /// back would carry an ancestor's total past 2^64 - 1 bytes or 2^32 - 1 nodes; the tree is then unchanged
    /// and the node stays removed.
    void restore(NodeRef ref);
    /// The removed node (a file or a folder) has left its place on disk, deleted or moved to the Trash: each
    /// object that one of its files counted and that a link of the tree outside the Waste bin still names
    /// counts by that link instead, its bytes carried to the link's folders. The node stays removed, and is
    /// not to be restored after. Nothing when the node is not removed. Throws std::bad_alloc (the counting
    /// may then stay as it was).
    void leftDisk(NodeRef ref);

    // ---- grafts and live refresh -------------------------------------------------------------------------

    /// Copies `source`'s nodes below `target` (into the live arena), clears the target's restricted and
    /// partial flags and sets its totals from the source root. A file with several links that this tree
    /// already counts elsewhere arrives as a hard-link duplicate of size 0 (its folders' totals shrink with
    /// it), so that each object counts once in the whole tree. The source is only read; it is a tree from a
    /// scan (one read from an archive has no record of links until it is changed itself). Throws
    /// EngineLimitError when the copy would pass a store limit or carry a total past its width (for a
    /// removed target or one below a removed folder: as the Waste bin would put it back); the tree is then
    /// unchanged.
    void graft(const FileTree& source, NodeRef target);

    /// Freshly scanned trees of sub-folders, by raw entry name; the trees are owned by the caller and only
    /// read. A null pointer counts as no tree.
    using SubtreeMap = std::unordered_map<std::string, const FileTree*>;

    /// Rewrites the child block of `folder` (a folder or the root) so that it matches `listing`.
    ///
    /// Names match old children by exact bytes; each old child is kept at most once, only when its kind
    /// (folder or not) is unchanged and, when both the child and the entry carry an identity, only when it is
    /// the same object (a name that now stands for another folder or file gets a new node: the old one is
    /// dropped with its subtree). A kept child keeps its subtree and its Waste-bin mark; a kept file takes
    /// the entry's identity, a kept folder keeps its own. A file with several links (the entry's link
    /// count, or an object the tree already holds under another name) counts once in the whole tree, by one
    /// of its links; the others are hard-link duplicates of size 0. When the link that counted goes (dropped
    /// here, or with a dropped subtree) and others stay, one of them counts instead. A new
    /// folder whose name `newSubtrees` holds gets that tree grafted below it; an existing one is replaced by
    /// it only when `replaceDirectories` is set. The block ends up ordered by size, largest first, ties by
    /// name bytes. When sizes changed but no child came or went, the block is reordered in place and nothing
    /// is allocated; otherwise a new block is appended to the live arena and the old records count as
    /// garbage. The folder loses its restricted and partial marks and its totals are carried up.
    ///
    /// An incomplete listing never makes a child vanish: old children it does not name are kept as they
    /// were, and the folder is marked partial. A name the listing repeats is taken where it first comes.
    ///
    /// Throws EngineLimitError when the new nodes would pass a store limit, or the listed sizes could take
    /// the folder's total or an ancestor's past 2^64 - 1 bytes; the tree is then unchanged.
    RefreshResult applyListing(const DirectoryListing& listing, NodeRef folder,
                               const SubtreeMap& newSubtrees = {}, bool replaceDirectories = false);

private:
    friend class TreeWriter;

    /// The writing side, reached by the engine through TreeWriter (documented there).
    FileTree(std::string rootPath, NodeRef root, std::vector<std::unique_ptr<Arena>> arenas);
    [[nodiscard]] Node& writable(NodeRef ref) { return m_arenas[ref.arenaId()]->node(ref.index()); }
    Arena& liveArena();
    int64_t updateTotals(NodeRef ref, std::optional<uint64_t> size, std::optional<uint32_t> descendants,
                         bool resort);
    void sortChildrenInPlace(NodeRef ref);
    void finalize(unsigned threads);
    [[nodiscard]] bool ancestorsCanTake(NodeRef ref, uint64_t newSize, uint32_t newDescendants) const;
    template <typename F>
    decltype(auto) appendingAtomically(F&& body);
    /// Calls visit(record) for `ref` when it is no folder, else for every file below it (removed ones too).
    template <typename Visit>
    void forEachFileAtOrBelow(NodeRef ref, Visit&& visit) const {
        if (!isDirectory(ref)) return visit(record(ref));
        std::vector<NodeRef> stack{ref};
        while (!stack.empty()) {
            const NodeRef r = stack.back();
            stack.pop_back();
            for (const NodeRef c : children(r)) {
                const Node& n = record(c);
                if (n.flags.contains(NodeFlags::directory))
                    stack.push_back(c);
                else
                    visit(n);
            }
        }
    }

    struct LiveState {
        size_t arenaCount;
        Arena* live;
        std::optional<size_t> firstLive;
        Arena::Mark mark;
    };
    [[nodiscard]] LiveState saveLiveState() const;
    void restoreLiveState(const LiveState& state);
    void addToAncestors(NodeRef ref, uint64_t sizeDelta, uint32_t countDelta);
    struct SortKey {
        uint64_t size;
        uint64_t nameAndIndex; // name offset, then position in the block
    };
    /// Reusable buffers of resortBlock.
    struct BlockScratch {
        std::vector<Node> records;
        std::vector<SortKey> keys;
    };
    /// Sorts a block's keys largest first, with up to `threads` threads for a large block.
    static void sortKeys(std::vector<SortKey>& keys, unsigned threads);
    void resortBlock(NodeRef ref, BlockScratch& scratch, unsigned threads = 1);
    /// Totals and block order of every folder below and including `subtreeRoot`, bottom-up.
    void finalizeSubtree(NodeRef subtreeRoot);
    /// One folder's totals from its (final) children, and its block sorted.
    void finalizeFolder(NodeRef ref, BlockScratch& scratch, unsigned threads = 1);

    // applyListing's steps: match the listing against the old block, then write the new block.
    struct Pending;
    [[nodiscard]] std::vector<Pending> matchListing(const DirectoryListing& listing, NodeRef folder,
                                                    const SubtreeMap& newSubtrees, bool replaceDirectories,
                                                    std::vector<bool>& kept) const;
    /// No child came or went: the block is rewritten in its slots.
    void reorderBlockInPlace(NodeRef folder, const std::vector<Pending>& pending, RefreshResult& result);
    /// Appends the new block and grafts the new subtrees below it, detached (the only step that can fail).
    NodeRef appendBlock(const std::vector<Pending>& pending, uint64_t& graftedBytes);
    /// Points the folder, the grafted roots and the kept children's children at the appended block.
    void linkNewBlock(NodeRef folder, NodeRef first, const std::vector<Pending>& pending,
                      const std::vector<bool>& kept, RefreshResult& result);

    /// The inode to record for a listed entry: 0 unless it lies on the tree's device.
    [[nodiscard]] uint64_t inodeOf(const DirectoryEntry& entry) const {
        return m_device != 0 && entry.device == m_device ? entry.inode : 0;
    }

    // ---- objects with several links (hard links) ----
    /// One object with several links in the tree, counted once by one of them.
    struct LinkEntry {
        uint64_t bytes = 0;     ///< the object's allocated bytes, as last seen
        uint32_t links = 0;     ///< attached nodes that name it, removed ones included; never 0 in the record
        uint32_t linkCount = 0; ///< the highest link count a scan or listing reported for it (0: none did)
        bool counted = false;   ///< one of them holds the bytes; the others are hard-link duplicates
        bool stale = false;     ///< the bytes changed while seen through a duplicate: the counted link lags
        /// Nodes of the tree may name it that `links` leaves out: the object was first recorded when a link
        /// came, and its other links were seen (and counted) before, while it had one, or lie outside.
        bool unswept = false;
        bool countedTwice = false; ///< several links hold the bytes (an archive written so)
        bool touched = false;      ///< its prior state is in the running operation's undo
        /// Its counted link went: which link counts is found again over all its links, even when a new one
        /// counts meanwhile. The record can miss a link that counts too (a scan meets a folder moved during
        /// it twice, the first time before the object had several links).
        bool recount = false;
    };
    /// The state of one object before an operation first changed it; `prior.links == 0`: it was not
    /// recorded.
    struct LinkUndoEntry {
        uint64_t inode;
        LinkEntry prior;
    };
    /// One entry per object an operation changed, in the order first changed (a deque: growing it never
    /// copies what it holds).
    using LinkUndo = std::deque<LinkUndoEntry>;
    /// The entry of `inode`, or nothing when it is not recorded (or its links all went in the running
    /// operation).
    [[nodiscard]] const LinkEntry* findLink(uint64_t inode) const {
        const auto found = m_links.find(inode);
        return found == m_links.end() || found->second.links == 0 ? nullptr : &found->second;
    }
    /// The entry of `inode`, made when absent, its prior state kept for a rollback the first time the
    /// running operation touches it.
    LinkEntry& touchLink(uint64_t inode);
    /// Every multi-link file of the detached subtree at `ref` (the node included) leaves the record.
    void forgetLinksBelow(NodeRef ref);
    /// Decides whether a listed file (`p`, new or kept) counts or is a duplicate.
    void countListedLink(Pending& p);
    /// The same for a file copied by a graft (`copy` of the source's `from`); returns the bytes it no longer
    /// counts (it became a duplicate).
    uint64_t countGraftedLink(const FileTree& source, const Node& from, Node& copy);
    /// Throws EngineLimitError unless the most that `listing` can bring `folder` fits its total and its
    /// ancestors'.
    void checkListedTotals(const DirectoryListing& listing, NodeRef folder,
                           const SubtreeMap& newSubtrees) const;
    /// applyListing's work, run inside its rollbacks of the arenas and of the record of links.
    RefreshResult applyListingOnce(const DirectoryListing& listing, NodeRef folder,
                                   const SubtreeMap& newSubtrees, bool replaceDirectories);
    /// Objects whose counted link went and that still have links get one of them counted again; a duplicate
    /// seen with new bytes brings the counted link up to date; an object first recorded with fewer links
    /// than its link count has its unrecorded links found, so that one of them counts. Sweeps the records,
    /// so only when needed. `resort`: blocks whose sizes changed are put largest first again (moving
    /// records: only while no refs into the tree are handed out).
    void settleLinks(bool resort = false);
    /// Sorts the blocks of every folder above the `resized` nodes that are no longer largest first.
    void resortAbove(const std::vector<NodeRef>& resized);
    /// Runs `body` so that, when it throws, the record of links is as it was.
    template <typename F>
    decltype(auto) keepingLinksAtomically(F&& body);
    /// The graft without its own settling (applyListing settles once at its end).
    void graftSubtree(const FileTree& source, NodeRef target);
    /// A link of an object several files may name: its inode (on the tree's device), its record, and that
    /// record's size and flags as they were found.
    struct SharedFile {
        uint64_t inode = 0;
        uint64_t size = 0;
        NodeRef ref;
        NodeFlags flags;
    };
    /// One record that the counting of shared objects rewrites.
    struct SharedChange {
        NodeRef ref;
        bool duplicate;
        bool linked; ///< the record gets the `linked` mark (its object has several links)
        uint64_t size;
    };
    /// Decides which link of one object counts: the first (in `links`' order) that counts outside the Waste
    /// bin, else the first outside it, else the first; the others are hard-link duplicates of size 0.
    /// `links`: all the object's attached links, in record order; with two or more, each carries the
    /// `linked` mark after. Appends the records to rewrite to `changes` and returns the bytes the object
    /// counts: `fresh` when given (bytes read after every link's), else those of the link that counted, else
    /// the most a link in the Waste bin counted.
    static uint64_t chooseCounted(std::span<const SharedFile> links, std::vector<SharedChange>& changes,
                                  std::optional<uint64_t> fresh = std::nullopt);
    /// Rewrites the records `changes` names; never allocates. With `carry`, each size difference is carried
    /// to the ancestors as the Waste bin's rules say (else the caller makes the totals again).
    void applySharedChanges(const std::vector<SharedChange>& changes, bool carry);

    /// Files of a tree that may share their objects, gathered for recordArchivedLinks (a deque: it grows
    /// without copying what it holds).
    using LinkedFiles = std::deque<SharedFile>;
    /// After an archive load, which keeps no link counts: records every object that several of `files` name,
    /// so that later changes count each once, and settles the marks that do not add up, so that each object
    /// counts by one of its links (chooseCounted's rule), a lone duplicate included (the link that counted it
    /// was emptied from the Waste bin before the save); their links all carry the `linked` mark after.
    /// `files` (in any order, each record once) must hold every file of the tree that shares its object with
    /// another, and every hard-link duplicate: an archive that marks them gives them as it is read, an older
    /// one through filesNamedBy. Settling touches only those files, but for an object that several of them
    /// counted: then the totals and block orders are made again. The most memory it takes is
    /// linkRecordBytesPerNode per record, `files` included.
    void recordArchivedLinks(LinkedFiles files);
    /// For an archive written before files were marked: the files whose inode is in `candidates` (in any
    /// order, repeats allowed), found by one pass over the records. Given the inode of every file marked a
    /// duplicate and of every file whose inode the reader's InodeFilter already held when it came, they are
    /// every file that shares its object with another.
    [[nodiscard]] LinkedFiles filesNamedBy(std::vector<uint64_t> candidates) const;
    /// For an archive that marks its linked files: `files` as its reader gathered them (the marked files and
    /// the duplicates), with the files of each object none of them counts found by a pass over the records
    /// (filesNamedBy). Such an object's counting link, if the tree holds one, lacks its mark: the archive
    /// lost it, which cannot be told from a duplicate whose counting link was emptied from the Waste bin.
    /// Archives without such objects pay for no pass.
    [[nodiscard]] LinkedFiles withUnmarkedLinks(LinkedFiles files) const;

public:
    /// The most memory filesNamedBy and recordArchivedLinks take per record of the tree, whatever the tree
    /// holds, the candidates and files they are given and the record of links they leave included. At its
    /// peak: finding files, the candidates (8), the filter of the candidates (2) and the files (a deque of 24
    /// bytes each, 25 with its blocks' map), twice when withUnmarkedLinks adds them to those gathered;
    /// settling, the files (25), one object's links and their changes (24 + 16) or the record (an object of 2
    /// links or more in 56 bytes: 28); settling links counted twice, the record (28) and the sorting of a
    /// block as wide as the tree (48).
    static constexpr uint64_t linkRecordBytesPerNode = 80;

    /// What counting the links of an archive's entry grafted into the tree does, so that each object counts
    /// once across the seam: decided before the graft is linked (while it can still fail) and applied after
    /// it (which cannot fail). Made and applied through TreeWriter.
    class GraftedLinks {
    public:
        GraftedLinks() = default;

    private:
        friend class FileTree;
        struct Object {
            uint64_t inode;
            uint32_t links;
            uint64_t bytes;
        };
        std::vector<SharedChange> m_changes;
        std::vector<Object> m_objects;
    };

private:
    /// Finds the links in the whole tree of every object that a file of the graft names or that a file below
    /// `target` (which the graft lets go) is recorded with, and decides which counts (chooseCounted). Run
    /// inside keepingLinksAtomically: the objects' entries are made here, so that applying cannot fail.
    [[nodiscard]] GraftedLinks planGraftedLinks(NodeRef target, uint32_t arena, uint32_t first, uint32_t end);
    /// Applies the plan once the graft is linked below its target; never allocates.
    void applyGraftedLinks(const GraftedLinks& plan);

    /// The names of one wide folder's block, as it was when indexed.
    struct NameIndex {
        NodeRef first;
        uint32_t count = 0;
        std::unordered_map<std::string_view, uint32_t> positions; ///< name -> first position in the block
    };
    /// Folders with fewer children are scanned: the index would cost more than it saves.
    static constexpr uint32_t indexedChildCount = 48;
    /// Indexed names kept at most; past it every index is dropped and made again on demand.
    static constexpr size_t indexedNamesLimit = 4'000'000;

    std::string m_rootPath;
    NodeRef m_root;
    uint64_t m_device = 0;
    mutable std::mutex m_nameIndexMutex;
    mutable std::unordered_map<NodeRef, NameIndex> m_nameIndexes;
    mutable size_t m_indexedNames = 0;
    std::vector<std::unique_ptr<Arena>> m_arenas;
    Arena* m_liveArena = nullptr;
    std::optional<size_t> m_firstLiveArena;
    uint64_t m_garbageNodeCount = 0;
    /// Files with several links, by inode on the tree's device; only those (most files have one link).
    std::unordered_map<uint64_t, LinkEntry> m_links;
    /// Objects whose counting may need mending by settleLinks.
    std::unordered_set<uint64_t> m_linksToSettle;
    LinkUndo* m_linkUndo = nullptr;
};

template <typename F>
decltype(auto) FileTree::appendingAtomically(F&& body) {
    const LiveState state = saveLiveState();
    try {
        return std::forward<F>(body)();
    } catch (...) {
        restoreLiveState(state);
        throw;
    }
}

template <typename F>
decltype(auto) FileTree::keepingLinksAtomically(F&& body) {
    if (m_linkUndo) return std::forward<F>(body)();
    LinkUndo undo;
    m_linkUndo = &undo;
    // Neither way out allocates: an entry is never erased while the operation runs (one whose links all went
    // keeps 0 of them until the end), so undoing it assigns or erases, and ending it erases.
    struct Guard {
        FileTree& tree;
        LinkUndo& undo;
        bool done = false;
        ~Guard() {
            tree.m_linkUndo = nullptr;
            if (!done) {
                for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
                    if (it->prior.links == 0)
                        tree.m_links.erase(it->inode);
                    else
                        tree.m_links.find(it->inode)->second = it->prior;
                }
                return;
            }
            for (const LinkUndoEntry& touched : undo) {
                const auto found = tree.m_links.find(touched.inode);
                if (found == tree.m_links.end()) continue;
                if (found->second.links == 0)
                    tree.m_links.erase(found);
                else
                    found->second.touched = false;
            }
        }
    } guard{*this, undo};
    if constexpr (std::is_void_v<decltype(std::forward<F>(body)())>) {
        std::forward<F>(body)();
        guard.done = true;
    } else {
        auto result = std::forward<F>(body)();
        guard.done = true;
        return result;
    }
}

} // namespace hv
