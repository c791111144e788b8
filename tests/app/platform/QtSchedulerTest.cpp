/*
 * Checks that a QtScheduler runs zero-delay tasks only from the Qt event loop and in the order
 * they were scheduled, skips a cancelled task, and drops queued tasks once the scheduler is
 * destroyed.
 */
#include "platform/linux/QtScheduler.h"
#include "fakes/EventWait.h"

#include <gtest/gtest.h>

namespace {

TEST(QtScheduler, RunsDueCallsInOrderUnlessCancelledOrTheSchedulerIsGone) {
    std::vector<int> ran;
    auto scheduler = std::make_unique<hv::QtScheduler>();
    hv::ScheduledTask first = scheduler->schedule(std::chrono::milliseconds(0), [&] { ran.push_back(1); });
    hv::ScheduledTask cancelled =
        scheduler->schedule(std::chrono::milliseconds(0), [&] { ran.push_back(2); });
    hv::ScheduledTask third = scheduler->schedule(std::chrono::milliseconds(0), [&] { ran.push_back(3); });
    cancelled.cancel();
    EXPECT_TRUE(ran.empty()); // never inline
    // Only the last task is waited on; the expected {1, 3} shows the first ran before it and the
    // cancelled one never ran.
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return !third.isPending(); }));
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_FALSE(first.isPending());
    EXPECT_FALSE(cancelled.isPending());

    bool late = false;
    hv::ScheduledTask dropped = scheduler->schedule(std::chrono::milliseconds(0), [&] { late = true; });
    // The scheduler is destroyed before events are processed, so the queued task must not fire.
    scheduler.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(late);
}

} // namespace
