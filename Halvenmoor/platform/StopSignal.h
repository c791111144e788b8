#pragma once

#include "base/UniqueFd.h"

#include <atomic>

namespace hv {

/// A cancellation that a thread blocked in poll() sees at once: stop() sets the flag and makes fd() readable
/// for good. Shared by std::shared_ptr between the owner, who stops, and the work, which waits. Any thread.
class StopSignal {
public:
    /// Throws std::system_error when no event descriptor can be made.
    StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    /// Stops; later calls change nothing.
    void stop();
    [[nodiscard]] bool isStopped() const { return m_stopped.load(std::memory_order_acquire); }
    /// Readable (POLLIN) once stopped; owned by the signal, never read by the waiter.
    [[nodiscard]] int fd() const { return m_event.get(); }

private:
    UniqueFd m_event;
    std::atomic<bool> m_stopped{false};
};

} // namespace hv
