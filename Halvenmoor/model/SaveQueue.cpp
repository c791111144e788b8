/*
 * Runs jobs one at a time: add() starts a job at once when the queue is idle and otherwise parks
 * it, and each finished job hands off to the next parked one, clearing m_running only when the
 * deque is empty.
 */
#include "model/SaveQueue.h"

#include "platform/BackgroundPool.h"

namespace hv {

void SaveQueue::add(std::function<void()> job, BackgroundPool* pool) {
    {
        std::lock_guard lock(m_mutex);
        if (m_running) {
            m_waiting.emplace_back(std::move(job), pool);
            return;
        }
        m_running = true;
    }
    run({std::move(job), pool});
}

void SaveQueue::run(Job job) {
    BackgroundPool& pool = job.second ? *job.second : m_pool;
    // The task holds the queue through shared_from_this until the chain ends, so the queue must be
    // owned by a shared_ptr.
    pool.run([self = shared_from_this(), job = std::move(job.first)] {
        job();
        Job next;
        {
            std::lock_guard lock(self->m_mutex);
            if (self->m_waiting.empty()) {
                self->m_running = false;
                return;
            }
            next = std::move(self->m_waiting.front());
            self->m_waiting.pop_front();
        }
        self->run(std::move(next));
    });
}

} // namespace hv
