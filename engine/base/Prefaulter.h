#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace hv {

/// Faults memory in on a thread of its own, so that the thread about to fill that memory does not take the
/// page faults itself. A request is a range of a private anonymous mapping, which the caller keeps mapped
/// until the Prefaulter is destroyed. Faulting in changes no content; a request not yet done when the
/// Prefaulter goes away is dropped. Requests may come from one thread at a time.
class Prefaulter {
public:
    Prefaulter();
    /// Drops what is still queued, waits for the request under way, and ends the thread.
    ~Prefaulter();
    Prefaulter(const Prefaulter&) = delete;
    Prefaulter& operator=(const Prefaulter&) = delete;

    void request(void* base, size_t bytes);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<void*, size_t>> m_queue;
    bool m_stop = false;
    std::thread m_thread; // last: starts once everything above exists
};

} // namespace hv
