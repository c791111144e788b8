#pragma once

#include "tree/FileTree.h"

#include <memory>
#include <string>
#include <string_view>

namespace hv {

/// Engine-internal write access to a FileTree's records and arenas, for the code that builds and patches
/// trees (scanner, archive reader, refresh). The app never includes this header: it changes a tree only
/// through FileTree's documented operations, which keep the totals and links consistent. Here, raw records
/// and arenas are open: whoever writes them keeps the tree consistent itself.
///
/// A writer is a view: it owns nothing and must not outlive its tree. Like every write of a tree, its calls
/// must not run while another thread reads or writes the same tree, except that the scanner's workers each
/// write only the records they were handed refs to.
class TreeWriter {
public:
    explicit TreeWriter(FileTree& tree) : m_tree(tree) {}

    /// The name a root record carries for `rootPath`: "/" for a path made of slashes only, else its last
    /// component (trailing slashes ignored); empty for an empty path. A view into `rootPath`.
    [[nodiscard]] static std::string_view rootNameOf(std::string_view rootPath);
    /// A new tree of one record: the root folder (named `rootName`, flags `directory` alone, totals 0) alone
    /// in arena 0, followed by `emptyArenas` empty arenas (ids 1 to emptyArenas) that are not live arenas.
    /// Throws EngineLimitError for a name over 65,535 bytes or more than 62 empty arenas.
    [[nodiscard]] static std::unique_ptr<FileTree>
    newTree(const std::string& rootPath, std::string_view rootName, uint32_t emptyArenas = 0);

    /// Records the device the tree's inodes belong to (see FileTree::device).
    void setDevice(uint64_t device) { m_tree.m_device = device; }

    /// Records a file with several links that the scan met `links` times with a link count of 2 or more
    /// (at most `linkCount`), counted once with `bytes` (its other links are marked hard-link duplicates by
    /// the scanner). Fewer links met than its link count: the others may lie outside the tree, or were met
    /// before the link count rose and counted too; settleScannedLinks() finds them. Inodes on the tree's
    /// device only.
    void addLinks(uint64_t inode, uint64_t bytes, uint32_t links, uint32_t linkCount) {
        m_tree.m_links[inode] =
            FileTree::LinkEntry{bytes, links, linkCount, true, false, /*unswept=*/links < linkCount, false};
        if (links < linkCount) m_tree.m_linksToSettle.insert(inode);
    }
    /// After the scan's addLinks: each object recorded with links unmet counts by one link only. Sweeps the
    /// records when there is such an object; the blocks whose sizes this changes are sorted again.
    void settleScannedLinks() { m_tree.settleLinks(/*resort=*/true); }
    /// After a tree is read from an archive, which keeps no link counts: records every object that several
    /// files of the tree name, so that later changes keep counting each once, and makes each count by one
    /// link (see FileTree::recordArchivedLinks). `candidates`: the inode of every file marked a duplicate and
    /// of every file whose inode the reader's InodeFilter already held. Takes at most
    /// FileTree::linkRecordBytesPerNode per record, what it is given included.
    void recordArchivedLinks(std::vector<uint64_t> candidates) {
        m_tree.recordArchivedLinks(std::move(candidates));
    }
    /// Runs `body` so that, when it throws, the record of links is as it was.
    template <typename F>
    decltype(auto) keepingLinksAtomically(F&& body) {
        return m_tree.keepingLinksAtomically(std::forward<F>(body));
    }
    /// For an archive's entry whose records were appended to arena `arena` from `first` to `end`, to go below
    /// `target` in place of its contents: finds the links in the whole tree of every object its files name or
    /// the target's present contents are recorded with, and decides which of them counts, so that each object
    /// counts once across the seam. Inside keepingLinksAtomically, before the graft is linked; may throw
    /// std::bad_alloc.
    [[nodiscard]] FileTree::GraftedLinks planGraftedLinks(NodeRef target, uint32_t arena, uint32_t first,
                                                          uint32_t end) {
        return m_tree.planGraftedLinks(target, arena, first, end);
    }
    /// Applies the plan once the graft is linked below its target, its totals set; never fails.
    void applyGraftedLinks(const FileTree::GraftedLinks& plan) { m_tree.applyGraftedLinks(plan); }

    /// The record of a ref, writable.
    [[nodiscard]] Node& record(NodeRef ref) { return m_tree.writable(ref); }
    /// Arena `id` (below arenaCount()).
    [[nodiscard]] Arena& arena(uint32_t id) { return *m_tree.m_arenas[id]; }
    /// Arena `id` of a tree that is only read (the archive snapshot copies arenas whole).
    [[nodiscard]] static const Arena& arena(const FileTree& tree, uint32_t id) { return *tree.m_arenas[id]; }

    /// The arena new nodes go to, made when there is none or the current one holds liveArenaReuseLimit
    /// nodes or more. Throws EngineLimitError when a 64th arena would be needed (the tree is unchanged).
    Arena& liveArena() { return m_tree.liveArena(); }

    /// Runs `body`, which appends to live arenas and patches only what it created; when it throws, everything
    /// it appended (and any live arena it started) is discarded before the exception goes on.
    template <typename F>
    decltype(auto) appendingAtomically(F&& body) {
        return m_tree.appendingAtomically(std::forward<F>(body));
    }

    /// Sets the node's totals (computed from its non-removed children when either is absent), re-sorting its
    /// block first when asked, and carries the differences up to and including the first removed ancestor.
    /// Returns the node's own size difference. Does not check for overflow (see ancestorsCanTake).
    int64_t updateTotals(NodeRef ref, std::optional<uint64_t> size, std::optional<uint32_t> descendants,
                         bool resort) {
        return m_tree.updateTotals(ref, size, descendants, resort);
    }
    /// Whether giving `ref` the totals `newSize` and `newDescendants` keeps every total it reaches within its
    /// width: its ancestors up to and including the first removed one, and, when `ref` or an ancestor is
    /// removed, the totals the Waste bin would carry it into when put back.
    [[nodiscard]] bool ancestorsCanTake(NodeRef ref, uint64_t newSize, uint32_t newDescendants) const {
        return m_tree.ancestorsCanTake(ref, newSize, newDescendants);
    }
    /// Re-sorts one child block largest first (ties by name offset) when out of order; grandchildren's
    /// parents follow. The block's refs change, so only for blocks nothing outside the tree refers to yet.
    void sortChildrenInPlace(NodeRef ref) { m_tree.sortChildrenInPlace(ref); }
    /// After a scan: sets every folder's totals bottom-up and sorts each child block largest first (ties by
    /// name offset); grandchildren's parents follow their moved parents. With `threads` above 1, disjoint
    /// subtrees near the root are done in parallel (the caller's thread included), then the folders above
    /// them; the result is the same. Called once, by the scanner, before anyone else sees the tree.
    void finalize(unsigned threads = 1) { m_tree.finalize(threads); }

    /// Reusable buffers of finalizeFolder; one per thread.
    using FolderScratch = FileTree::BlockScratch;
    /// finalize for one folder, whose children (folders with all their contents) are final: sets its totals
    /// from them and sorts its block largest first (ties by name offset); its grandchildren's parents follow.
    /// With `threads` above 1, a large block is sorted in parallel. For a scan that finishes each folder as
    /// soon as its contents are: the folder's own record must not move meanwhile (its parent is not done).
    void finalizeFolder(NodeRef ref, FolderScratch& scratch, unsigned threads = 1) {
        m_tree.finalizeFolder(ref, scratch, threads);
    }

private:
    FileTree& m_tree;
};

} // namespace hv
