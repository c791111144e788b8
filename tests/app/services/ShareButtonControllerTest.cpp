/*
 * Drives a ShareButtonController attached to a ShareNudge over a fake clock and a manual
 * scheduler, and checks three things: how nudge attention turns into wiggles and an
 * expand–collapse pair, how posted suggestions open the panel, and how visibility gates an
 * automatic opening. Each test builds a fresh Rig, calls the nudge or the button, then advances
 * the scheduler so queued and timed work runs before the assertions.
 */
#include "services/ShareButtonController.h"

#include "fakes/FakeClock.h"
#include "fakes/FakeEnvironment.h"
#include "fakes/FakeShareModel.h"
#include "fakes/ManualScheduler.h"
#include "platform/MemoryPreferences.h"
#include "services/RemoteSettings.h"
#include "services/ShareNudge.h"

#include <gtest/gtest.h>

using namespace hv;
using namespace std::chrono_literals;

namespace {

// A nudge forced to suggest (so every suggest() posts), and one button on screen.
struct Rig {
    std::shared_ptr<hvtest::FakeClock> clock = std::make_shared<hvtest::FakeClock>();
    // Declared after clock because members initialise in declaration order and this line reads
    // clock.get().
    std::shared_ptr<hvtest::ManualScheduler> scheduler =
        std::make_shared<hvtest::ManualScheduler>(clock.get());
    std::shared_ptr<hvtest::FakeEnvironment> environment = std::make_shared<hvtest::FakeEnvironment>();
    ShareNudge nudge{{std::make_shared<MemoryPreferences>(), clock, scheduler, environment,
                      std::make_shared<RemoteSettings>(), std::make_shared<hvtest::FakeShareModel>()}};
    std::unique_ptr<ShareButtonController> button;
    std::vector<std::chrono::milliseconds> expandTimes;

    explicit Rig(bool onScreen = true) {
        // Set before the controller exists; the nudge's own tests show that any value here, even
        // an empty one, makes it suggest despite the remote switch and stored history.
        environment->set("HV_SHARE_NUDGE", "");
        button =
            std::make_unique<ShareButtonController>(ShareContent::app(), &nudge, *scheduler, *environment);
        // Every expand and collapse appends the scheduler time, so one full wiggle cycle leaves
        // exactly two entries whose difference is how long the button stayed expanded.
        QObject::connect(button.get(), &ShareButtonController::expandedChanged,
                         [this] { expandTimes.push_back(scheduler->now()); });
        button->setOnScreen(onScreen);
    }
    void post(ShareContent content) {
        (void)nudge.suggest(content, 0);
        scheduler->advance(0ms);
    }
};

} // namespace

TEST(ShareButtonController, ShakeCountsBelowOneGiveOneWiggleAndFiveCollapseAfterFivePointTwoSeconds) {
    struct Case {
        int asked;
        int wiggles;
        std::chrono::milliseconds collapseAfter;
    };
    // The cases fit 1800 ms plus 850 ms per wiggle beyond the first: 2 wiggles give 2650 ms and 5
    // give 1800 + 4 × 850 = 5200 ms, while 0 and -3 are both raised to one wiggle.
    for (const Case& c : {Case{0, 1, 1800ms}, Case{-3, 1, 1800ms}, Case{2, 2, 2650ms}, Case{5, 5, 5200ms}}) {
        SCOPED_TRACE(c.asked);
        Rig rig;
        rig.nudge.pulseAttention(0, c.asked);
        // 20 s is past the longest cycle, so the collapse has already happened.
        rig.scheduler->advance(20s);
        EXPECT_EQ(rig.button->shakes(), c.wiggles);
        ASSERT_EQ(rig.expandTimes.size(), 2U);
        EXPECT_EQ(rig.expandTimes[1] - rig.expandTimes[0], c.collapseAfter);
        EXPECT_FALSE(rig.button->isExpanded());
    }
}

TEST(ShareButtonController, AttentionWhileOpenOrShakingIsDropped) {
    Rig rig;
    // Two requests in one turn: one shake.
    rig.nudge.pulseAttention(0, 2);
    rig.nudge.pulseAttention(0, 2);
    rig.scheduler->advance(1s);
    // At 1 s the first 2-wiggle cycle, 2650 ms long, is still running, so this request is ignored
    // and the count stays 2.
    rig.nudge.pulseAttention(0, 5); // while shaking
    rig.scheduler->advance(20s);
    EXPECT_EQ(rig.button->shakes(), 2);

    // An open panel blocks attention too: the next request adds no wiggle and leaves the button
    // collapsed.
    rig.button->click();
    rig.nudge.pulseAttention(0, 2);
    rig.scheduler->advance(20s);
    EXPECT_EQ(rig.button->shakes(), 2);
    EXPECT_FALSE(rig.button->isExpanded());
}

TEST(ShareButtonController, PendingSuggestionOpensTheClosedPanelOnce) {
    Rig rig;
    // The button is on screen and closed, so the posted milestone is taken from the nudge straight
    // away and shown as a nudge panel.
    rig.post(ShareContent::milestone(12));
    EXPECT_TRUE(rig.button->isPresented());
    EXPECT_TRUE(rig.button->panelIsNudge());
    EXPECT_EQ(rig.button->panelContent(), ShareContent::milestone(12));
    EXPECT_FALSE(rig.nudge.pending()); // taken at once

    // While open: the panel keeps what it shows and the suggestion stays posted.
    rig.post(ShareContent::app());
    EXPECT_EQ(rig.button->panelContent(), ShareContent::milestone(12));
    EXPECT_EQ(rig.nudge.pending(), ShareContent::app());

    // Closed, then a click shows the button's own content.
    rig.button->popupClosed();
    rig.button->click();
    EXPECT_TRUE(rig.button->isPresented());
    // Even with the app suggestion still pending, a click shows the button's own content rather
    // than a nudge panel; a second click closes it.
    EXPECT_FALSE(rig.button->panelIsNudge());
    EXPECT_EQ(rig.button->panelContent(), ShareContent::app());
    rig.button->click();
    EXPECT_FALSE(rig.button->isPresented());
}

TEST(ShareButtonController, HiddenButtonLeavesSuggestionsAndTheTimerAlone) {
    Rig rig(false);
    rig.environment->set("HV_SHARE_PANEL", "");
    rig.post(ShareContent::app());
    // Off screen the posting is not consumed: the suggestion stays pending and nothing is
    // presented.
    EXPECT_FALSE(rig.button->isPresented());
    EXPECT_TRUE(rig.nudge.pending());

    // Shown then hidden before the 1.5 s are up: no opening.
    rig.button->setOnScreen(true);
    rig.scheduler->advance(1s);
    rig.button->setOnScreen(false);
    rig.scheduler->advance(1s);
    EXPECT_FALSE(rig.button->isPresented());

    // Shown and left on screen: opens after 1.5 s, for its own content.
    rig.button->setOnScreen(true);
    // Showing again restarts the full 1500 ms rather than the 500 ms left after the earlier 1 s,
    // so 1499 ms is not enough and the next millisecond opens the panel.
    rig.scheduler->advance(1499ms);
    EXPECT_FALSE(rig.button->isPresented());
    rig.scheduler->advance(1ms);
    EXPECT_TRUE(rig.button->isPresented());
    EXPECT_FALSE(rig.button->panelIsNudge());
}
