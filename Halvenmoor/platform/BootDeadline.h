#pragma once

#include "platform/BootClock.h"
#include "platform/ScheduledTask.h"

#include <chrono>
#include <functional>
#include <memory>

namespace hv {

class Clock;
class Scheduler;

/// Runs `fn` on the main thread once `clock`'s monotonic time (sleep included) has reached `deadline`.
/// A scheduler's own delay is a timer that stands still while the computer sleeps; this one looks at the
/// clock again at least every `recheck`, so time asleep counts and `fn` runs within `recheck` of waking
/// past the deadline. cancel() on the returned task keeps `fn` from running. Main thread only; a call still
/// pending when the scheduler is destroyed never runs.
[[nodiscard]] ScheduledTask
scheduleAtBootTime(Scheduler& scheduler, std::shared_ptr<const Clock> clock, BootClock::time_point deadline,
                   std::function<void()> fn,
                   std::chrono::milliseconds recheck = std::chrono::milliseconds(250));

} // namespace hv
