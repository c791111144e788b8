/*
 * A mutex-guarded LIFO of folder tasks that counts busy workers and finishes itself once it is
 * empty and none is busy. Workers loop on pop, passing finishedOne to end their previous task, and
 * push sub-folders; finish() cancels the work.
 */
#include "scan/WorkStack.h"

namespace hv {

void WorkStack::push(DirTask task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_finished) return;
        m_tasks.push_back(std::move(task));
    }
    m_condition.notify_one();
}

void WorkStack::pushBatch(std::vector<DirTask>& tasks) {
    const size_t count = tasks.size();
    if (count == 0) return;
    {
        std::lock_guard lock(m_mutex);
        if (!m_finished) {
            for (DirTask& t : tasks)
                m_tasks.push_back(std::move(t));
        }
    }
    // Cleared whether or not the stack took the tasks, so once finished they are dropped.
    tasks.clear();
    if (count == 1)
        m_condition.notify_one();
    else
        m_condition.notify_all();
}

bool WorkStack::pop(DirTask& task, bool finishedOne) {
    std::unique_lock lock(m_mutex);
    if (finishedOne) {
        // Ending the last busy period with nothing left finishes the work, instead of this worker
        // waiting forever.
        --m_active;
        if (m_active == 0 && m_tasks.empty()) finishLocked();
    }
    for (;;) {
        if (m_finished) return false;
        if (!m_tasks.empty()) {
            task = std::move(m_tasks.back());
            m_tasks.pop_back();
            ++m_active;
            return true;
        }
        // Empty with nobody busy means no one can push again, so the stack finishes.
        if (m_active == 0) {
            finishLocked();
            return false;
        }
        m_waiting.fetch_add(1, std::memory_order_relaxed);
        m_condition.wait(lock);
        m_waiting.fetch_sub(1, std::memory_order_relaxed);
    }
}

void WorkStack::done() {
    std::lock_guard lock(m_mutex);
    --m_active;
    if (m_active == 0 && m_tasks.empty()) finishLocked();
}

void WorkStack::finish() {
    std::lock_guard lock(m_mutex);
    m_tasks.clear();
    finishLocked();
}

bool WorkStack::isFinished() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void WorkStack::finishLocked() {
    m_finished = true;
    m_condition.notify_all();
}

} // namespace hv
