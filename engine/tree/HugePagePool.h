#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace hv {

/// Zeroed pages for several arenas that are filled at the same time (a scan's workers), carved one after
/// another from reservations aligned to 2 MiB and advised as huge pages: the kernel may then back every
/// 2 MiB with one page, faulted in when first written. Where every first write to a 4 KiB page exits to the
/// host even after it was faulted in (a guest on shadow page tables), that cost comes once per 2 MiB. As the
/// arenas share the reservations, what is faulted in and never filled stays within one huge page for each
/// page size, for them all. The first few MiB, and every page where the system gives no huge pages, are
/// mapped one by one and faulted in whole when taken, so a small scan costs what it fills.
///
/// Thread-safe. The reservations are unmapped when the pool is destroyed: whoever holds its pages holds the
/// pool (a shared_ptr).
class HugePagePool {
public:
    /// The bytes handed out in pages of their own before the pool turns to huge pages, by default.
    static constexpr size_t defaultSmallBytes = size_t(4) << 20;

    /// A pool whose first `smallBytes` go out in pages of their own: 0 for a filler that knows it will
    /// fill many huge pages (a large saved scan being read).
    explicit HugePagePool(size_t smallBytes = defaultSmallBytes);
    ~HugePagePool();
    HugePagePool(const HugePagePool&) = delete;
    HugePagePool& operator=(const HugePagePool&) = delete;

    /// A new page of `pageBytes` (a multiple of 4 KiB, at most 2 MiB). Throws std::bad_alloc when no
    /// reservation can be made.
    [[nodiscard]] void* take(size_t pageBytes);

private:
    struct Cursor {
        size_t pageBytes;
        uint8_t* next;
        size_t pagesLeft;
    };
    struct Mapping {
        void* base;
        size_t bytes;
    };
    std::mutex m_mutex;
    bool m_hugePages;
    size_t m_smallLimit;
    size_t m_smallBytes = 0;       ///< taken in pages of their own so far
    std::vector<Cursor> m_cursors; ///< the current reservation of each page size
    std::vector<Mapping> m_mappings;
};

} // namespace hv
