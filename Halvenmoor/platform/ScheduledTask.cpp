/*
 * Copies share one State through the shared pointer, so cancel on any copy stops the call. fire
 * marks the call fired before running fn, so it runs at most once.
 */
#include "platform/ScheduledTask.h"

namespace hv {

ScheduledTask ScheduledTask::pending() {
    ScheduledTask task;
    task.m_state = std::make_shared<State>();
    return task;
}

void ScheduledTask::cancel() {
    if (m_state) m_state->cancelled = true;
}

bool ScheduledTask::isPending() const {
    return m_state && !m_state->cancelled && !m_state->fired;
}

void ScheduledTask::fire(const std::function<void()>& fn) {
    if (!isPending()) return;
    m_state->fired = true;
    if (fn) fn();
}

} // namespace hv
