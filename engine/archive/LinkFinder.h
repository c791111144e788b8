#pragma once

#include "base/ZeroedArray.h"
#include "tree/Arena.h"
#include "tree/FileTree.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <span>
#include <thread>
#include <vector>

namespace hv {

/// Finds the files of an archive being read that may share an object, as their records arrive, so that the
/// record of links costs what the links cost and no pass over the finished tree: every file's inode goes into
/// a table of the first file met in its slot; a file whose slot is taken, or that is marked a duplicate, is a
/// candidate, and the slot's first file is one too when it names the same object. So every link of an
/// object with several is found: the first, unless its slot was taken before it came, by the one that takes
/// the slot; every later one by the taken slot.
///
/// A large arena is followed on a thread of its own (the table's pages are faulted in there too), reading
/// only the inode and flags of records the filling thread has published, which it never changes again. The
/// thread is joined by finish() or by the destructor, which drops the work.
class LinkFinder {
public:
    /// Memory per record at most, while the records arrive: a table slot of 4 bytes for each of up to two
    /// slots a record, and a candidate (24).
    static constexpr uint64_t readingBytesPerRecord = 8 + 24;
    /// And once they are all in: the candidates (24).
    static constexpr uint64_t sortingBytesPerRecord = 24;

    /// For the files that `arena` (empty so far) will hold: at most `records` records. With `threaded`, a
    /// thread follows the arena (worth it for hundreds of thousands of records). Throws std::bad_alloc.
    LinkFinder(const Arena& arena, uint64_t records, bool threaded);
    ~LinkFinder();
    LinkFinder(const LinkFinder&) = delete;
    LinkFinder& operator=(const LinkFinder&) = delete;

    /// The arena holds `count` records whose inode and flags are final. Called by the thread that fills it.
    void published(uint32_t count);
    /// Once the last record is published: waits for the thread and sorts what it found. Returns how many
    /// objects have several links. Rethrows what the thread met (std::bad_alloc).
    size_t finish();
    /// Then calls `object` with the links of each object that may have several, in record order (and with
    /// each lone file marked a duplicate), objects in the order of their inodes; and lets go of them.
    void forEachObject(const std::function<void(std::span<const FileTree::SharedFile>)>& object);

private:
    struct Candidate {
        uint64_t inode;
        uint64_t size;
        uint32_t index; ///< with duplicateBit when it is marked a hard-link duplicate
        uint32_t first; ///< the index of the first file met in its slot; noFirst once that is not a link
    };
    static constexpr uint32_t finalBit = 0x80000000u;
    static constexpr uint32_t duplicateBit = 0x80000000u;
    static constexpr uint32_t noFirst = UINT32_MAX;

    /// The slot of `inode`: its low bits with the others folded in, so that the files of a folder, whose
    /// inodes are mostly near one another, fall near one another in the table.
    [[nodiscard]] uint64_t slot(uint64_t inode) const {
        return (inode ^ (inode >> m_bits) ^ (inode >> (2 * m_bits))) & ((uint64_t(1) << m_bits) - 1);
    }
    /// Takes the records [from, to) into the table.
    void take(uint32_t from, uint32_t to);
    /// The end of the candidates of the object whose first candidate is at `begin`.
    [[nodiscard]] size_t groupEnd(size_t begin) const;
    void run();

    const Arena& m_arena;
    int m_bits;
    ZeroedArray<uint32_t> m_firstInSlot; ///< index + 1 of the first file met in each slot; 0 for none
    std::deque<Candidate> m_candidates;  ///< in blocks that are never copied as they grow
    uint32_t m_taken = 0;                ///< records taken so far (the thread's own while it runs)
    /// Records published, with finalBit once the last is; the thread waits on it.
    std::atomic<uint32_t> m_published{0};
    std::atomic<bool> m_stop{false};
    std::exception_ptr m_failure;
    std::thread m_thread; // last: starts once everything above exists
};

} // namespace hv
