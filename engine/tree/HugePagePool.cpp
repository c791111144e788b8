#include "tree/HugePagePool.h"

#include "base/ZeroedArray.h"

#include <algorithm>
#include <fstream>
#include <new>
#include <numeric>
#include <string>
#include <sys/mman.h>

namespace hv {

namespace {

/// Reservations cost address space only until written: large ones spare system calls.
constexpr size_t reservationBytes = size_t(16) << 20;

bool hugePagesOnRequest() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(setting, modes);
    return modes.find("[always]") != std::string::npos || modes.find("[madvise]") != std::string::npos;
}

} // namespace

// Pages handed out one by one first: a small scan (a folder that a live refresh found new) would otherwise
// pay a huge page of each kind, zeroed, for a few records.
HugePagePool::HugePagePool(size_t smallBytes) : m_hugePages(hugePagesOnRequest()), m_smallLimit(smallBytes) {}

HugePagePool::~HugePagePool() {
    for (const Mapping& m : m_mappings)
        ::munmap(m.base, m.bytes);
}

void* HugePagePool::take(size_t pageBytes) {
    uint8_t* page = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_smallBytes + pageBytes <= m_smallLimit || !m_hugePages) {
            m_mappings.reserve(m_mappings.size() + 1);
            void* p = ::mmap(nullptr, pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            m_mappings.push_back({p, pageBytes});
            m_smallBytes += pageBytes;
            page = static_cast<uint8_t*>(p);
        }
    }
    // One call instead of a fault for every 4 KiB, for a writer that goes on to fill the page.
    if (page) {
        (void)::madvise(page, pageBytes, MADV_POPULATE_WRITE);
        return page;
    }
    {
        std::lock_guard lock(m_mutex);
        auto cursor = std::find_if(m_cursors.begin(), m_cursors.end(),
                                   [&](const Cursor& c) { return c.pageBytes == pageBytes; });
        if (cursor == m_cursors.end())
            cursor = m_cursors.insert(m_cursors.end(), Cursor{pageBytes, nullptr, 0});
        if (cursor->pagesLeft == 0) {
            // Whole huge pages holding whole pages of this size: a huge page is never shared by two
            // reservations, and no page is cut at a reservation's end.
            const size_t unit = std::lcm(pageBytes, hugePageBytes);
            const size_t bytes = std::max<size_t>(reservationBytes / unit, 1) * unit;
            m_mappings.reserve(m_mappings.size() + 1);
            cursor->next = mapInHugePages(bytes);
            cursor->pagesLeft = bytes / pageBytes;
            m_mappings.push_back({cursor->next, bytes});
        }
        page = cursor->next;
        cursor->next += pageBytes;
        --cursor->pagesLeft;
    }
    return page;
}

} // namespace hv
