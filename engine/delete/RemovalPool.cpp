/*
 * Runs removal tasks on a fixed set of worker threads that share one queue guarded by a mutex.
 * submit queues a task with its completion flag and wakes one worker; a worker takes tasks in
 * order, runs each without the lock, then sets the flag and wakes every waiter on m_finished,
 * which isDone, waitFor and waitForFewer read under the same mutex. The destructor sets m_ending
 * and joins, and a worker leaves only once the queue is empty.
 */
#include "delete/RemovalPool.h"

#include "base/UsableCores.h"

#include <algorithm>
#include <system_error>

namespace hv {

unsigned RemovalPool::usefulThreads() {
    return unsigned(std::min<size_t>(usableCores(), 4));
}

RemovalPool::RemovalPool(unsigned threads) {
    // Reserving first keeps emplace_back from moving threads already started; a failed start
    // leaves the pool with the threads begun so far.
    m_threads.reserve(threads);
    try {
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Out of threads: those started serve; with none the caller removes on its own thread.
    }
}

RemovalPool::~RemovalPool() {
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_queued.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void RemovalPool::submit(std::function<void()> task, bool* done) {
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back({std::move(task), done});
    }
    m_queued.notify_one();
}

bool RemovalPool::isDone(const bool* done) {
    const std::lock_guard lock(m_mutex);
    return *done;
}

bool RemovalPool::waitFor(const bool* done, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_finished.wait_for(lock, timeout, [done] { return *done; });
}

bool RemovalPool::waitForFewer(size_t most, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // Counts queued plus running tasks: with most 2, one queued and one running make 2, so it
    // keeps waiting.
    return m_finished.wait_for(lock, timeout, [this, most] { return m_queue.size() + m_running < most; });
}

void RemovalPool::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [this] { return m_ending || !m_queue.empty(); });
        if (m_queue.empty()) return;
        Queued next = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        lock.unlock();
        next.task();
        // The task is released before the lock is taken again, so whatever it captured is
        // destroyed outside the lock.
        next.task = nullptr;
        lock.lock();
        --m_running;
        *next.done = true;
        m_finished.notify_all();
    }
}

} // namespace hv
