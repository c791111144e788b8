/*
 * Supplies wall and monotonic times that change only through advance and setWall.
 */
#pragma once

#include "platform/Clock.h"

#include <chrono>

namespace hvtest {

/// A clock that moves only when told. Starts at 2026-01-01 00:00:00 UTC, monotonic time 1000 s.
class FakeClock final : public hv::Clock {
public:
    [[nodiscard]] std::chrono::system_clock::time_point wallNow() const override { return m_wall; }
    [[nodiscard]] hv::BootClock::time_point monotonicNow() const override { return m_monotonic; }

    // Both times move together; the wall time is cut down to whole system_clock ticks.
    void advance(std::chrono::nanoseconds by) {
        m_wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
        m_monotonic += by;
    }
    // Moves only the wall time, so the two times may drift apart.
    void setWall(std::chrono::system_clock::time_point wall) { m_wall = wall; }

private:
    std::chrono::system_clock::time_point m_wall{std::chrono::seconds(1'767'225'600)};
    hv::BootClock::time_point m_monotonic{std::chrono::seconds(1000)};
};

} // namespace hvtest
