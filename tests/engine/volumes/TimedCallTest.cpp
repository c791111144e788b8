#include "volumes/TimedCall.h"

#include <gtest/gtest.h>

#include <future>

namespace hv {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A call that never answers stands for statvfs on a dead network mount.
TEST(TimedCallTest, AHungCallNeitherBlocksNorMultiplies) {
    std::promise<void> release;
    const std::shared_future<void> gate = release.get_future().share();

    TimedCall<int> hung("test:hung", [gate] { return gate.wait(), 1; });
    const auto start = Clock::now();
    EXPECT_FALSE(hung.get(start + 50ms));
    EXPECT_LT(Clock::now() - start, 2s);

    // While it hangs, asking again about the same thing starts no second thread and does not wait.
    TimedCall<int> again("test:hung", [] { return 2; });
    const auto before = Clock::now();
    EXPECT_FALSE(again.get(Clock::now() + 5s));
    EXPECT_LT(Clock::now() - before, 1s);

    // Other keys still run, up to the limit of calls that may be outstanding.
    std::vector<std::unique_ptr<TimedCall<int>>> stuck;
    for (int i = 1; i < TimedCallRegistry::maxRunning; ++i)
        stuck.push_back(std::make_unique<TimedCall<int>>("test:stuck" + std::to_string(i),
                                                         [gate] { return gate.wait(), 3; }));
    TimedCall<int> overLimit("test:one-more", [] { return 4; });
    EXPECT_FALSE(overLimit.get(Clock::now() + 100ms));

    release.set_value();
    EXPECT_EQ(stuck.front()->get(Clock::now() + 10s), 3);
    // Once the hung call returns its key is free again (its own result was dropped).
    std::optional<int> later;
    for (int i = 0; i < 200 && !later; ++i) {
        TimedCall<int> next("test:hung", [] { return 5; });
        later = next.get(Clock::now() + 1s);
        if (!later) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(later, 5);
    for (auto& call : stuck)
        EXPECT_EQ(call->get(Clock::now() + 10s), 3);
}

TEST(TimedCallTest, ExceptionGivesNothing) {
    TimedCall<int> failing("test:throws", []() -> int { throw std::runtime_error("no"); });
    EXPECT_FALSE(failing.get(Clock::now() + 10s));
}

} // namespace
} // namespace hv
