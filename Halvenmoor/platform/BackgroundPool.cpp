/*
 * Runs queued jobs on threads made on demand. run() appends a job under the mutex and starts a
 * thread only when none is idle and the limit allows; otherwise it wakes one. work() takes jobs in
 * queue order and signals m_drained once the queue is empty and no job is running.
 */
#include "platform/BackgroundPool.h"

#include <algorithm>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hv {

namespace {

constexpr int ioprioWhoProcess = 1; // IOPRIO_WHO_PROCESS: a thread id
constexpr int ioprioClassBestEffort = 2;
constexpr int ioprioClassShift = 13;

} // namespace

void lowerCurrentThreadPriority() {
    const auto tid = pid_t(::syscall(SYS_gettid));
    // On Linux both take a thread id and apply to that thread only.
    (void)::setpriority(PRIO_PROCESS, id_t(tid), 10);
    (void)::syscall(SYS_ioprio_set, ioprioWhoProcess, tid, (ioprioClassBestEffort << ioprioClassShift) | 7);
}

BackgroundPool::BackgroundPool(int maxThreads, Priority priority)
    : m_maxThreads(size_t(std::max(1, maxThreads))), m_priority(priority) {}

BackgroundPool::~BackgroundPool() {
    // Drains first, so every queued job runs; only then does m_stopping let idle threads leave
    // their wait and be joined.
    waitForDone();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_queued.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

BackgroundPool& BackgroundPool::shared() {
    // Allocated and never deleted, so no destructor waits on running jobs when the process exits.
    static BackgroundPool* pool = new BackgroundPool(int(std::max(1u, std::thread::hardware_concurrency())));
    return *pool;
}

BackgroundPool& BackgroundPool::interactive() {
    static BackgroundPool* pool = new BackgroundPool(4, Priority::normal);
    return *pool;
}

void BackgroundPool::run(std::function<void()> job) {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    // A thread is added only when none is idle; otherwise an idle one is woken. Example: with a
    // limit of 4, two busy threads and none waiting, a third thread starts.
    if (m_waiting == 0 && m_threads.size() < m_maxThreads)
        m_threads.emplace_back([this] { work(); });
    else
        m_queued.notify_one();
}

void BackgroundPool::waitForDone() {
    std::unique_lock lock(m_mutex);
    m_drained.wait(lock, [&] { return m_jobs.empty() && m_running == 0; });
}

void BackgroundPool::work() {
    if (m_priority == Priority::low) lowerCurrentThreadPriority();
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_waiting;
        m_queued.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
        --m_waiting;
        // A non-empty queue is served even while stopping; only an empty one ends the thread.
        if (m_jobs.empty()) return; // stopping
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_running;
        lock.unlock();
        job();
        job = nullptr; // captures go before the pool may count the job as done
        lock.lock();
        --m_running;
        if (m_running == 0 && m_jobs.empty()) m_drained.notify_all();
    }
}

} // namespace hv
