#pragma once

#include <QThreadPool>
#include <deque>
#include <functional>
#include <mutex>

namespace hv {

/// Threads for long background work (scans' side jobs, loads, saves, listings, probes). Every job runs at
/// low CPU priority (nice 10) and the lowest best-effort I/O priority, so the desktop stays responsive.
/// Jobs never touch models: they hand results back with postToMain/runInBackground.
class BackgroundPool {
public:
    /// A pool of at most `maxThreads` threads (at least 1).
    explicit BackgroundPool(int maxThreads);
    /// Waits for every job that was started.
    ~BackgroundPool();
    BackgroundPool(const BackgroundPool&) = delete;
    BackgroundPool& operator=(const BackgroundPool&) = delete;

    /// The process-wide pool (one thread per processor).
    [[nodiscard]] static BackgroundPool& shared();

    /// Queues `job`; it runs on one of the pool's threads. Any thread.
    void run(std::function<void()> job);
    /// Waits until every queued job has finished (tests, shutdown). Never call it from a job.
    void waitForDone();

private:
    std::mutex m_queueMutex;
    std::deque<std::function<void()>> m_queue; // one entry per task started and not yet begun
    QThreadPool m_pool;
};

/// Lowers the calling thread's CPU priority (nice 10) and I/O priority (best effort, level 7). Failures are
/// ignored: a job at normal priority is still correct.
void lowerCurrentThreadPriority();

} // namespace hv
