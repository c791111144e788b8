/*
 * One worker thread, started in the constructor, takes queued ranges one at a time under the mutex
 * and populates them writable with the lock released; request only appends a range and wakes it.
 */
#include "base/Prefaulter.h"

#include <sys/mman.h>

namespace hv {

Prefaulter::Prefaulter() : m_thread([this] { run(); }) {}

Prefaulter::~Prefaulter() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        // The worker tests m_stop before the queue, so once woken it returns without starting
        // another range, and the join waits at most for the range under way.
        m_queue.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

void Prefaulter::request(void* base, size_t bytes) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(base, bytes);
    }
    m_changed.notify_all();
}

void Prefaulter::run() {
    for (;;) {
        std::pair<void*, size_t> next;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            if (m_stop) return;
            next = m_queue.front();
            m_queue.pop_front();
        }
        // A hint: where the kernel cannot, the pages are faulted in when first written instead.
        (void)::madvise(next.first, next.second, MADV_POPULATE_WRITE);
    }
}

} // namespace hv
