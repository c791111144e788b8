#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace hv {

class BackgroundPool;

/// Runs one source's saves on a pool strictly one after another, in the order they were added, without
/// holding a pool thread while a save waits for the one before it. Any thread; shared by the jobs it runs.
class SaveQueue : public std::enable_shared_from_this<SaveQueue> {
public:
    explicit SaveQueue(BackgroundPool& pool) : m_pool(pool) {}

    /// Runs `job` after every job added before it has ended, on `pool` when given (someone waits for it),
    /// else on the queue's pool.
    void add(std::function<void()> job, BackgroundPool* pool = nullptr);

private:
    using Job = std::pair<std::function<void()>, BackgroundPool*>;
    void run(Job job);

    BackgroundPool& m_pool;
    std::mutex m_mutex;
    std::deque<Job> m_waiting;
    bool m_running = false;
};

} // namespace hv
