#pragma once

#include "FakeClock.h"
#include "platform/Scheduler.h"

#include <vector>

namespace hvtest {

/// A Scheduler whose time moves only by advance(): due calls run in due order (ties in the order they were
/// made), calls made while advancing run too when they fall due within the advance. Moves its FakeClock
/// along when it has one.
class ManualScheduler final : public hv::Scheduler {
public:
    explicit ManualScheduler(FakeClock* clock = nullptr) : m_clock(clock) {}

    [[nodiscard]] hv::ScheduledTask schedule(std::chrono::milliseconds delay,
                                             std::function<void()> fn) override;

    /// Moves time on by `by`, running every call that falls due.
    void advance(std::chrono::milliseconds by);
    /// Calls scheduled and neither run nor cancelled.
    [[nodiscard]] int pendingCount() const;
    [[nodiscard]] std::chrono::milliseconds now() const { return m_now; }
    /// Every call ever scheduled, run or not.
    [[nodiscard]] uint64_t scheduledCount() const { return m_nextOrder; }

private:
    struct Entry {
        std::chrono::milliseconds due;
        uint64_t order;
        hv::ScheduledTask task;
        std::function<void()> fn;
    };
    FakeClock* m_clock;
    std::chrono::milliseconds m_now{0};
    uint64_t m_nextOrder = 0;
    std::vector<Entry> m_entries;
};

} // namespace hvtest
