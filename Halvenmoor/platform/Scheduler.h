#pragma once

#include "platform/ScheduledTask.h"

#include <chrono>
#include <functional>

namespace hv {

/// Delayed calls on the main thread. App code never sleeps or starts timers of its own for model logic:
/// it schedules through this, so tests move time by hand. Main thread only.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    /// Runs `fn` on the main thread once `delay` has passed (0: after the current event), unless the
    /// returned task is cancelled first. Calls due at the same time run in the order they were made.
    /// A call still pending when the scheduler is destroyed never runs.
    [[nodiscard]] virtual ScheduledTask schedule(std::chrono::milliseconds delay,
                                                 std::function<void()> fn) = 0;
};

} // namespace hv
