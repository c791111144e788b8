#pragma once

#include <QThreadPool>
#include <functional>

namespace hv {

/// Threads for long background work (scans' side jobs, loads, saves, listings, probes). Every job of a
/// low-priority pool runs at low CPU priority (nice 10) and the lowest best-effort I/O priority, so the
/// desktop stays responsive; a normal-priority pool is for the few jobs a person sits waiting for.
/// Jobs never touch models: they hand results back with postToMain/runInBackground.
class BackgroundPool {
public:
    enum class Priority { low, normal };

    /// A pool of at most `maxThreads` threads (at least 1).
    explicit BackgroundPool(int maxThreads, Priority priority = Priority::low);
    /// Waits for every job that was started.
    ~BackgroundPool();
    BackgroundPool(const BackgroundPool&) = delete;
    BackgroundPool& operator=(const BackgroundPool&) = delete;

    /// The process-wide pool (one thread per processor), low priority.
    [[nodiscard]] static BackgroundPool& shared();
    /// The process-wide pool at normal priority, for work the user waits on before anything shows
    /// (reopening a saved scan, a volume's accounting before its scan starts); a few threads.
    [[nodiscard]] static BackgroundPool& interactive();

    /// Queues `job`; it runs on one of the pool's threads. Any thread.
    void run(std::function<void()> job);
    /// Waits until every queued job has finished (tests, shutdown). Never call it from a job.
    void waitForDone();

private:
    QThreadPool m_pool;
    Priority m_priority;
};

/// Lowers the calling thread's CPU priority (nice 10) and I/O priority (best effort, level 7). Failures are
/// ignored: a job at normal priority is still correct.
void lowerCurrentThreadPriority();

} // namespace hv
