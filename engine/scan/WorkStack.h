#pragma once

#include "scan/DirTask.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace hv {

/// The scan's shared last-in, first-out stack of folders still to be read (engine-internal). It knows how
/// many workers are busy, so it can tell the end of the work: the stack is empty and nobody can add to it.
/// Every operation takes the one lock; waiting workers sleep on its condition.
class WorkStack {
public:
    /// Adds one task and wakes one waiting worker. Once finished, tasks handed over are dropped.
    void push(DirTask task);
    /// Moves every task of `tasks` onto the stack in their order under one lock, then wakes one waiter when
    /// one task was handed over, else all. `tasks` is left empty (its capacity kept).
    void pushBatch(std::vector<DirTask>& tasks);
    /// Takes the newest task into `task` and counts the caller as busy; returns false when there is no more
    /// work (finished, or empty with no busy worker, which finishes the stack). Waits while the stack is
    /// empty but other workers are busy. With `finishedOne`, first ends the caller's previous busy period
    /// (done()).
    bool pop(DirTask& task, bool finishedOne = false);
    /// Ends one busy period; when that leaves nobody busy and the stack empty, the work is finished.
    void done();
    /// Drops every pending task, marks the stack finished and wakes every waiter (cancellation).
    void finish();
    [[nodiscard]] bool isFinished() const;
    /// Whether a worker is waiting for work now (a hint, read without the lock): a worker reading a large
    /// folder hands its sub-folders over early instead of at the end.
    [[nodiscard]] bool hasWaiters() const { return m_waiting.load(std::memory_order_relaxed) != 0; }

private:
    void finishLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<DirTask> m_tasks;
    uint32_t m_active = 0;
    bool m_finished = false;
    std::atomic<uint32_t> m_waiting{0};
};

} // namespace hv
