#include "services/ui/ShareAppButton.h"

#include "fakes/FakeClock.h"
#include "fakes/FakeEnvironment.h"
#include "fakes/FakeShareModel.h"
#include "fakes/ManualScheduler.h"
#include "platform/MemoryPreferences.h"
#include "services/RemoteSettings.h"
#include "services/ShareNudge.h"
#include "services/ui/SharePanel.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace hv;
using namespace std::chrono_literals;

TEST(ShareAppButton, ClickAndSuggestionOpenThePanelAndClosingFollows) {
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
