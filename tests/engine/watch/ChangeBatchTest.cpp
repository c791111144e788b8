#include "watch/ChangeBatch.h"

#include <gtest/gtest.h>

using namespace hv;
using namespace std::chrono_literals;

// After a delivery, events are gathered for the latency; what a check against the scan finds is not, so that
// a long first walk hands out its findings as it goes.
TEST(ChangeBatch, ACatchUpIsDueSoonAfterADeliveryWhereEventsWaitTheLatency) {
    const WatchTree tree("/r");
    const struct {
        const char* name;
        bool heardFirst;
        bool caughtUp;
    } cases[] = {
        {"an event", false, false},
        {"a catch-up", false, true},
        {"a catch-up after an event", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeBatch batch(1h);
        batch.touch(tree, WatchTree::root, true);
        const auto delivered = ChangeBatch::Clock::now();
        ASSERT_EQ(batch.take(tree, false).size(), 1u);
        if (c.heardFirst) batch.touch(tree, WatchTree::root, false);
        batch.touch(tree, WatchTree::root, false, 0, c.caughtUp);
        const auto touched = ChangeBatch::Clock::now();
        if (c.caughtUp)
            EXPECT_LE(batch.deadline(), touched + ChangeBatch::catchUpLatency);
        else
            EXPECT_GE(batch.deadline(), delivered + 1h);
        const std::vector<FolderChange> changes = batch.take(tree, false);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].caughtUp, c.caughtUp && !c.heardFirst) << "an event clears the mark";
    }
}
