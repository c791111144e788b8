#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hv {

/// Threads for long background work (loads, saves, listings, exports). Every job of a low-priority pool runs
/// at low CPU priority (nice 10) and the lowest best-effort I/O priority, so the desktop stays responsive; a
/// normal-priority pool is for the few jobs a person sits waiting for. Jobs never touch models: they hand
/// results back with postToMain/runInBackground. Jobs start in the order they were queued; threads are made
/// as jobs need them, up to the limit, and then kept.
class BackgroundPool {
public:
    enum class Priority { low, normal };

    /// A pool of at most `maxThreads` threads (at least 1).
    explicit BackgroundPool(int maxThreads, Priority priority = Priority::low);
    /// Waits for every queued job, then ends the threads.
    ~BackgroundPool();
    BackgroundPool(const BackgroundPool&) = delete;
    BackgroundPool& operator=(const BackgroundPool&) = delete;

    /// The process-wide pool (one thread per processor). Never destroyed, so the process can end while a
    /// job still runs.
    [[nodiscard]] static BackgroundPool& shared();
    /// The process-wide pool at normal priority, for work the user waits on before anything shows
    /// (reopening a saved scan, a volume's accounting before its scan starts); a few threads. Never
    /// destroyed either.
    [[nodiscard]] static BackgroundPool& interactive();

    /// Queues `job`; it runs on one of the pool's threads. Any thread.
    void run(std::function<void()> job);
    /// Waits until every queued job has finished (tests, shutdown). Never call it from a job.
    void waitForDone();

private:
    void work();

    const size_t m_maxThreads;
    const Priority m_priority;
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_drained;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    size_t m_waiting = 0;
    size_t m_running = 0;
    bool m_stopping = false;
};

/// Lowers the calling thread's CPU priority (nice 10) and I/O priority (best effort, level 7). Failures are
/// ignored: a job at normal priority is still correct.
void lowerCurrentThreadPriority();

} // namespace hv
