#include "platform/BootDeadline.h"

#include "platform/Clock.h"
#include "platform/Scheduler.h"

#include <algorithm>

namespace hv {

namespace {

struct Wait {
    Scheduler* scheduler;
    std::shared_ptr<const Clock> clock;
    BootClock::time_point deadline;
    std::function<void()> fn;
    std::chrono::milliseconds recheck;
    ScheduledTask task;
};

void check(const std::shared_ptr<Wait>& wait);

void lookAgain(const std::shared_ptr<Wait>& wait) {
    // Rounded up, so that the look that reaches the deadline is never a little short of it.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(wait->deadline - wait->clock->monotonicNow());
    const auto step = std::clamp(left, std::chrono::milliseconds(0), wait->recheck);
    // The scheduler runs pending calls only while it lives, so the raw pointer is valid whenever this runs.
    (void)wait->scheduler->schedule(step, [wait] { check(wait); });
}

void check(const std::shared_ptr<Wait>& wait) {
    if (!wait->task.isPending()) return;
    if (wait->clock->monotonicNow() >= wait->deadline)
        wait->task.fire(wait->fn);
    else
        lookAgain(wait);
}

} // namespace

ScheduledTask scheduleAtBootTime(Scheduler& scheduler, std::shared_ptr<const Clock> clock,
                                 BootClock::time_point deadline, std::function<void()> fn,
                                 std::chrono::milliseconds recheck) {
    auto wait = std::make_shared<Wait>(Wait{&scheduler, std::move(clock), deadline, std::move(fn),
                                            std::max(recheck, std::chrono::milliseconds(1)),
                                            ScheduledTask::pending()});
    const ScheduledTask task = wait->task;
    lookAgain(wait);
    return task;
}

} // namespace hv
