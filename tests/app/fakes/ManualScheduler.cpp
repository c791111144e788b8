/*
 * Keeps scheduled calls in an unsorted list and runs them by scanning for the earliest one due
 * within an advance, so calls scheduled while running are found too.
 */
#include "ManualScheduler.h"

#include <algorithm>

namespace hvtest {

hv::ScheduledTask ManualScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
    hv::ScheduledTask task = hv::ScheduledTask::pending();
    m_entries.push_back(
        {m_now + std::max(delay, std::chrono::milliseconds(0)), m_nextOrder++, task, std::move(fn)});
    return task;
}

void ManualScheduler::advance(std::chrono::milliseconds by) {
    const auto target = m_now + by;
    for (;;) {
        auto next = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->due <= target &&
                (next == m_entries.end() || std::tie(it->due, it->order) < std::tie(next->due, next->order)))
                next = it;
        if (next == m_entries.end()) break;
        Entry entry = std::move(*next);
        m_entries.erase(next);
        if (m_clock) m_clock->advance(entry.due - m_now);
        m_now = entry.due;
        // The clock and now are moved to the entry's due time before it fires, so the call sees
        // that time.
        entry.task.fire(entry.fn);
    }
    if (m_clock) m_clock->advance(target - m_now);
    m_now = target;
}

int ManualScheduler::pendingCount() const {
    return int(
        std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.task.isPending(); }));
}

} // namespace hvtest
