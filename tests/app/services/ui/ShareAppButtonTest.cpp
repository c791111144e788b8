#include "services/ui/ShareAppButton.h"

#include "fakes/FakeClock.h"
#include "fakes/FakeEnvironment.h"
#include "fakes/FakeShareModel.h"
#include "fakes/ManualScheduler.h"
#include "look/Appearance.h"
#include "look/FrameTicker.h"
#include "look/Motion.h"
#include "platform/MemoryPreferences.h"
#include "services/RemoteSettings.h"
#include "services/ShareNudge.h"
#include "services/ui/SharePanel.h"

#include <QApplication>
#include <cmath>
#include <gtest/gtest.h>

using namespace hv;
using namespace std::chrono_literals;

// Animations jump to their end for the test's lifetime.
struct Instant {
    Instant() { Motion::setSpeedFactor(0); }
    ~Instant() { Motion::setSpeedFactor(1); }
};

TEST(ShareAppButton, ClickAndSuggestionOpenThePanelAndClosingFollows) {
    Instant instant;
    auto clock = std::make_shared<hvtest::FakeClock>();
    auto scheduler = std::make_shared<hvtest::ManualScheduler>(clock.get());
    auto environment = std::make_shared<hvtest::FakeEnvironment>();
    environment->set("HV_SHARE_NUDGE", "");
    auto preferences = std::make_shared<MemoryPreferences>();
    ShareNudge nudge({preferences, clock, scheduler, environment, std::make_shared<RemoteSettings>(),
                      std::make_shared<hvtest::FakeShareModel>()});
    QWidget strip;
    auto* button =
        new ShareAppButton(ShareContent::app(), &nudge, *scheduler, *environment, *preferences, &strip);
    strip.show();

    button->click();
    ASSERT_NE(button->popup(), nullptr);
    auto* panel = button->popup()->findChild<SharePanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isNudge());
    button->popup()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(button->controller().isPresented());

    (void)nudge.suggest(ShareContent::milestone(50'000'000'000), 0);
    scheduler->advance(0ms);
    ASSERT_NE(button->popup(), nullptr);
    EXPECT_TRUE(button->popup()->findChild<SharePanel*>()->isNudge());
    EXPECT_FALSE(nudge.pending());

    // A shake widens the label to the reserved width and gives it back.
    button->popup()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    nudge.pulseAttention(0, 1);
    scheduler->advance(100ms);
    EXPECT_EQ(button->width(), ShareAppButton::expandedWidth());
    scheduler->advance(5s);
    EXPECT_EQ(button->width(), 30);
}

namespace {

// A share button on a toolbar of its own, with share rules that shake at once; the frame clock is the test's.
class ShareButtonMotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Appearance::setCurrent(&appearance);
        Motion::setSpeedFactor(1);
        FrameTicker::shared().setClock([this] { return now; });
        environment->set("HV_SHARE_NUDGE", "");
        button =
            new ShareAppButton(ShareContent::app(), &nudge, *scheduler, *environment, *preferences, &strip);
        strip.show();
    }
    void TearDown() override {
        Appearance::setCurrent(nullptr);
        FrameTicker::shared().setClock({});
    }
    void step(double seconds) {
        now += seconds;
        FrameTicker::shared().tick();
    }
    // Starts a shake of one wiggle: the label expands at once and collapses 1.8 s later.
    void shake() {
        nudge.pulseAttention(0, 1);
        scheduler->advance(0ms);
        ASSERT_TRUE(button->controller().isExpanded());
    }
    // The expanded label's width at spring progress `e`.
    static double widthAt(double e) { return 30 + (ShareAppButton::expandedWidth() - 30) * e; }

    Appearance appearance;
    std::shared_ptr<hvtest::FakeClock> clock = std::make_shared<hvtest::FakeClock>();
    std::shared_ptr<hvtest::ManualScheduler> scheduler =
        std::make_shared<hvtest::ManualScheduler>(clock.get());
    std::shared_ptr<hvtest::FakeEnvironment> environment = std::make_shared<hvtest::FakeEnvironment>();
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    ShareNudge nudge{{preferences, clock, scheduler, environment, std::make_shared<RemoteSettings>(),
                      std::make_shared<hvtest::FakeShareModel>()}};
    QWidget strip;
    ShareAppButton* button = nullptr;
    double now = 50;
};

// The label widens on the 0.45 s / 0.72 spring and narrows on the 0.5 s / 0.86 one, frame by frame: never a
// jump, briefly a little past its width on the way out (within the room a toolbar keeps), then at rest.
TEST_F(ShareButtonMotionTest, TheLabelWidensAndNarrowsOnItsSprings) {
    struct Case {
        const char* name;
        Spring spring;
        double from, to;
    };
    const Case cases[] = {
        {"expand", ShareAppButton::expandSpring, 0, 1},
        {"collapse", ShareAppButton::collapseSpring, 1, 0},
    };
    const int full = ShareAppButton::expandedWidth();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.to == 1)
            shake();
        else
            scheduler->advance(1800ms);
        EXPECT_EQ(button->width(), c.from == 0 ? 30 : full);
        int previous = button->width();
        int widest = previous;
        const double frame = 1.0 / 60;
        for (double t = frame; t < c.spring.settleTime() - frame; t += frame) {
            step(frame);
            const double e = c.from + (c.to - c.from) * c.spring.value(t);
            EXPECT_NEAR(button->expansion(), e, 1e-9) << t;
            EXPECT_NEAR(button->width(), widthAt(e), 0.5 + 1e-9) << t;
            EXPECT_LE(std::abs(button->width() - previous), 10) << "a jump at " << t;
            previous = button->width();
            widest = std::max(widest, previous);
        }
        step(c.spring.settleTime());
        EXPECT_EQ(button->width(), c.to == 1 ? full : 30);
        EXPECT_EQ(button->expansion(), c.to);
        EXPECT_LE(widest, full + ShareAppButton::overshootRoom());
        if (c.to == 1) EXPECT_GT(widest, full); // the 0.72 spring overshoots
    }
    EXPECT_FALSE(FrameTicker::shared().isRunning());
}

// "Share" comes in with the expand spring, growing from 0.6 as it fades in, and goes with a 0.1 s ease-out
// fade at the size it had, while the label is still narrowing.
TEST_F(ShareButtonMotionTest, TheShareTextComesInWithTheSpringAndFadesOutInATenthOfASecond) {
    EXPECT_EQ(button->textOpacity(), 0);
    shake();
    EXPECT_EQ(button->textOpacity(), 0);
    EXPECT_DOUBLE_EQ(button->textScale(), ShareAppButton::textEntryScale);
    step(0.05);
    const double early = ShareAppButton::expandSpring.value(0.05);
    EXPECT_NEAR(button->textOpacity(), early, 1e-9);
    EXPECT_NEAR(button->textScale(), 0.6 + 0.4 * early, 1e-9);
    EXPECT_GT(button->textOpacity(), 0);
    EXPECT_LT(button->textOpacity(), 0.5);
    step(1.5);
    EXPECT_EQ(button->textOpacity(), 1);
    EXPECT_EQ(button->textScale(), 1);

    scheduler->advance(1800ms);
    ASSERT_FALSE(button->controller().isExpanded());
    step(0.05);
    // Ease-out: more than half gone half-way through, all gone at 0.1 s; the label is still narrowing then.
    EXPECT_GT(button->textOpacity(), 0);
    EXPECT_LT(button->textOpacity(), 0.5);
    EXPECT_EQ(button->textScale(), 1);
    step(0.05);
    EXPECT_EQ(button->textOpacity(), 0);
    EXPECT_GT(button->width(), 30);
    EXPECT_LT(button->width(), ShareAppButton::expandedWidth());
}

} // namespace
