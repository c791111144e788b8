#include "delete/PendingSeal.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

using hv::ContentsSeal;
using hv::PendingSeal;

// An item taken out of the bin drops the last copy of its seal: the computation, still to run or running,
// hears that it may stop. While any copy is held it must not, and the copy gets what it computed.
TEST(PendingSealTest, AComputationHearsWhenNoCopyOfItsSealIsLeft) {
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "a copy kept" : "every copy dropped");
        std::function<void()> held;
        std::optional<bool> heard;
        const ContentsSeal computed{{7}, {{0, 42}}};
        std::optional<PendingSeal> seal = PendingSeal::start(
            [&](const std::function<bool()>& abandoned) {
                heard = abandoned();
                return std::optional(computed);
            },
            [&](std::function<void()> task) { held = std::move(task); });
        const std::optional<PendingSeal> copy = kept ? seal : std::nullopt;
        seal.reset();
        held();
        EXPECT_EQ(heard, !kept);
        if (copy) EXPECT_EQ(copy->get(), computed);
    }
}

} // namespace
