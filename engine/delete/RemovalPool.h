#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hv {

/// A few threads that remove the files of several folders at once, for one emptying. Tasks run in the order
/// given; a task's completion is told through the flag given with it, read only through isDone or waitFor.
class RemovalPool {
public:
    /// The threads an emptying may use: the processors this process may run on, at most 4 (a file system's
    /// journal does not take more in parallel); 1 means none worth starting.
    [[nodiscard]] static unsigned usefulThreads();

    /// Starts up to `threads` threads; fewer (see threads()) where the system gives no more.
    explicit RemovalPool(unsigned threads);
    /// Runs every task still queued, then ends the threads.
    ~RemovalPool();
    RemovalPool(const RemovalPool&) = delete;
    RemovalPool& operator=(const RemovalPool&) = delete;

    /// How many threads it runs; with none, nothing submitted would run.
    [[nodiscard]] size_t threads() const { return m_threads.size(); }
    /// Queues `task`; once it has run, `*done` reads true (it must outlive the pool's run of it).
    void submit(std::function<void()> task, bool* done);
    /// Whether the task of `done` has run.
    [[nodiscard]] bool isDone(const bool* done);
    /// Waits until the task of `done` has run or `timeout` passed: whether it has run.
    [[nodiscard]] bool waitFor(const bool* done, std::chrono::milliseconds timeout);
    /// Waits until fewer than `most` tasks are queued or running, or `timeout` passed: whether they are.
    [[nodiscard]] bool waitForFewer(size_t most, std::chrono::milliseconds timeout);

private:
    void work();

    struct Queued {
        std::function<void()> task;
        bool* done;
    };
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_finished;
    std::deque<Queued> m_queue;
    size_t m_running = 0;
    bool m_ending = false;
    std::vector<std::thread> m_threads;
};

} // namespace hv
