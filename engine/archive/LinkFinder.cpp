#include "archive/LinkFinder.h"

#include <algorithm>
#include <bit>

namespace hv {

LinkFinder::LinkFinder(const Arena& arena, uint64_t records, bool threaded)
    : m_arena(arena),
      // One or two slots a record: a folder's files seldom share a slot, and the table stays within 8 bytes a
      // record.
      m_bits(std::clamp(int(std::bit_width(std::min<uint64_t>(records, Arena::maxNodes))), 6, 27)),
      m_firstInSlot(ZeroedArray<uint32_t>::inHugePages(size_t(1) << m_bits)) {
    if (threaded) m_thread = std::thread([this] { run(); });
}

LinkFinder::~LinkFinder() {
    if (!m_thread.joinable()) return;
    m_stop.store(true, std::memory_order_relaxed);
    m_published.fetch_or(finalBit, std::memory_order_release);
    m_published.notify_one();
    m_thread.join();
}

void LinkFinder::published(uint32_t count) {
    if (!m_thread.joinable()) return;
    const uint32_t before = m_published.exchange(count, std::memory_order_release);
    // A wake a page of records: the thread takes what arrived meanwhile in one go.
    if (before / Arena::nodesPerPage != count / Arena::nodesPerPage) m_published.notify_one();
}

void LinkFinder::run() {
    try {
        for (;;) {
            if (m_stop.load(std::memory_order_relaxed)) return;
            const uint32_t state = m_published.load(std::memory_order_acquire);
            const uint32_t count = state & ~finalBit;
            if (count > m_taken) {
                take(m_taken, count);
                m_taken = count;
                continue;
            }
            if (state & finalBit) return;
            m_published.wait(state, std::memory_order_acquire);
        }
    } catch (...) {
        m_failure = std::current_exception();
    }
}

void LinkFinder::take(uint32_t from, uint32_t to) {
    // The slots of a few files are asked for at once, so that waiting for the table overlaps.
    constexpr uint32_t batch = 32;
    struct File {
        uint64_t inode;
        uint64_t slot;
        uint64_t size;
        uint32_t index;
    };
    File files[batch];
    for (uint32_t i = from; i < to;) {
        uint32_t n = 0;
        for (; i < to && n < batch; ++i) {
            const Node& r = m_arena.node(i);
            if (r.inode == 0 || r.flags.contains(NodeFlags::directory)) continue;
            const uint64_t at = slot(r.inode);
            __builtin_prefetch(&m_firstInSlot[at], 1);
            files[n++] = {r.inode, at, r.size,
                          i | (r.flags.contains(NodeFlags::hardLinkDuplicate) ? duplicateBit : 0)};
        }
        for (uint32_t k = 0; k < n; ++k) {
            const File& f = files[k];
            const uint32_t index = f.index & ~duplicateBit;
            uint32_t& first = m_firstInSlot[f.slot];
            if (first == 0) first = index + 1;
            // A duplicate always: one whose other links are gone still has to count.
            if (first != index + 1 || (f.index & duplicateBit)) [[unlikely]]
                m_candidates.push_back({f.inode, f.size, f.index, first - 1});
        }
    }
}

size_t LinkFinder::finish() {
    const uint32_t count = m_arena.nodeCount();
    if (m_thread.joinable()) {
        m_published.store(count | finalBit, std::memory_order_release);
        m_published.notify_one();
        m_thread.join();
        if (m_failure) std::rethrow_exception(m_failure);
    } else {
        take(m_taken, count);
        m_taken = count;
    }
    m_firstInSlot.reset();

    std::sort(m_candidates.begin(), m_candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.inode != b.inode ? a.inode < b.inode : (a.index & ~duplicateBit) < (b.index & ~duplicateBit);
    });
    // The candidates of one object share its slot and so its slot's first file: that file is the object's
    // first link unless it names another object, or is a candidate itself. Those files are read in an order
    // of their own: a few are asked for ahead.
    constexpr size_t ahead = 16;
    size_t objects = 0;
    for (size_t i = 0, end; i < m_candidates.size(); i = end) {
        end = groupEnd(i);
        for (size_t k = i; k < end && k + ahead < m_candidates.size(); ++k)
            __builtin_prefetch(&m_arena.node(m_candidates[k + ahead].first));
        Candidate& c = m_candidates[i];
        const Node& first = m_arena.node(c.first);
        if (c.first == (c.index & ~duplicateBit) || first.inode != c.inode ||
            first.flags.contains(NodeFlags::directory))
            c.first = noFirst;
        objects += end - i + (c.first != noFirst) >= 2;
    }
    return objects;
}

size_t LinkFinder::groupEnd(size_t begin) const {
    size_t end = begin + 1;
    while (end < m_candidates.size() && m_candidates[end].inode == m_candidates[begin].inode)
        ++end;
    return end;
}

void LinkFinder::forEachObject(const std::function<void(std::span<const FileTree::SharedFile>)>& object) {
    const uint32_t arena = m_arena.id();
    std::vector<FileTree::SharedFile> links;
    const auto add = [&](uint64_t inode, uint64_t size, uint32_t index, bool duplicate) {
        links.push_back(
            {inode, size, NodeRef(arena, index), duplicate ? NodeFlags::hardLinkDuplicate : NodeFlags()});
    };
    for (size_t i = 0, end; i < m_candidates.size(); i = end) {
        end = groupEnd(i);
        const Candidate& c = m_candidates[i];
        links.clear();
        if (c.first != noFirst) {
            const Node& first = m_arena.node(c.first);
            add(c.inode, first.size, c.first, first.flags.contains(NodeFlags::hardLinkDuplicate));
        }
        for (size_t k = i; k < end; ++k)
            add(c.inode, m_candidates[k].size, m_candidates[k].index & ~duplicateBit,
                m_candidates[k].index & duplicateBit);
        // A file that shares its object with none is left out, but a duplicate, which must come to count.
        if (links.size() >= 2 || links.front().flags.contains(NodeFlags::hardLinkDuplicate)) object(links);
    }
    std::deque<Candidate>().swap(m_candidates);
}

} // namespace hv
