/*
 * Exercises ShareNudge's decisions over fake preferences, clock, scheduler, environment, remote
 * settings and share model. The tests cover when a launch or a recovered total yields a suggestion
 * instead of an attention shake, how long each one waits, how scans and the card hold or drop a
 * suggestion, and which stored counts and dates the rules read and write. The Rig records every
 * attentionChanged with its shake count and scheduler time. Its helpers write preference keys
 * directly, so each test sets up a chosen history before calling appDidLaunch, didRecover, suggest
 * or shouldSuggest.
 */
#include "services/ShareNudge.h"

#include "fakes/FakeClock.h"
#include "fakes/FakeEnvironment.h"
#include "fakes/FakeShareModel.h"
#include "fakes/ManualScheduler.h"
#include "platform/MemoryPreferences.h"
#include "services/RemoteSettings.h"
#include "services/ShareNudgeKeys.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace hv;
using namespace std::chrono_literals;
namespace Keys = ShareNudgeKeys;

namespace {

// Decimal gigabytes, so 60 * GB is 60,000,000,000 bytes.
constexpr uint64_t GB = 1'000'000'000;

// One nudge over fakes, with every shake it asked for (the count read when attention moved).
struct Rig {
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    std::shared_ptr<hvtest::FakeClock> clock = std::make_shared<hvtest::FakeClock>();
    std::shared_ptr<hvtest::ManualScheduler> scheduler =
        std::make_shared<hvtest::ManualScheduler>(clock.get());
    std::shared_ptr<hvtest::FakeEnvironment> environment = std::make_shared<hvtest::FakeEnvironment>();
    std::shared_ptr<RemoteSettings> remote = std::make_shared<RemoteSettings>();
    std::shared_ptr<hvtest::FakeShareModel> model = std::make_shared<hvtest::FakeShareModel>();
    ShareNudge nudge{{preferences, clock, scheduler, environment, remote, model}};
    std::vector<int> shakes;
    std::vector<std::chrono::milliseconds> shakeTimes;

    Rig() {
        QObject::connect(&nudge, &ShareNudge::attentionChanged, [this] {
            // Reads the shake count inside the handler, so each entry is the count in force when
            // that change fired.
            shakes.push_back(nudge.attentionShakes());
            shakeTimes.push_back(scheduler->now());
        });
    }
    void setInt(const char* key, qlonglong value) { preferences->setValue(QString::fromLatin1(key), value); }
    void setBool(const char* key, bool value) { preferences->setValue(QString::fromLatin1(key), value); }
    [[nodiscard]] qlonglong intValue(const char* key) const {
        // -999 marks an absent key, which lets tests tell a value that was never written from
        // zero; stored numbers are read as doubles and truncated.
        return qlonglong(preferences->doubleValue(QString::fromLatin1(key)).value_or(-999));
    }
    void remoteValue(RemoteKey key, RemoteValue value) {
        // Starts from the currently activated values, so earlier overrides in the same test
        // survive the new one.
        RemoteValues values = remote->activated();
        values.set(key, std::move(value));
        remote->activate(values);
    }
    void shownAgo(std::chrono::hours ago, qlonglong count) {
        // The date is measured back from the fake clock's wall time, so the age is exact in
        // milliseconds relative to the clock the nudge was given.
        const auto now =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock->wallNow().time_since_epoch());
        preferences->setValue(QString::fromLatin1(Keys::lastShown),
                              QDateTime::fromMSecsSinceEpoch((now - ago).count(), Qt::UTC));
        setInt(Keys::shownCount, count);
    }
    // The launch with this number, run until every task it started is done.
    void launch(qlonglong n) {
        // Stores one less because appDidLaunch raises the counter; the launch test then reads back
        // n.
        setInt(Keys::launches, n - 1);
        nudge.appDidLaunch();
        // 10 s outlasts both the 4 s suggestion delay and the 1.5 s shake delay, so whatever the
        // launch started has run.
        scheduler->advance(10s);
    }
};

} // namespace

TEST(ShareNudge, LaunchesSuggestOnTheSecondAndEveryFifthAndShakeOtherwise) {
    struct Case {
        qlonglong launch;
        bool refuse; // a suggestion shown an hour ago makes the day rule refuse
        bool suggests;
        std::vector<int> shakes;
    };
    // Launch 2 and every fifth launch suggest; the other launches, and suggesting launches refused
    // because of a showing an hour ago, shake twice instead, first at 1500 ms.
    const Case cases[] = {
        {1, false, false, {2}}, {2, false, true, {}},  {3, false, false, {2}}, {4, false, false, {2}},
        {5, false, true, {}},   {10, false, true, {}}, {15, false, true, {}},  {5, true, false, {2}},
        {10, true, false, {2}}, {2, true, false, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "launch " << c.launch << (c.refuse ? " refused" : ""));
        Rig rig;
        if (c.refuse) rig.shownAgo(1h, 1);
        rig.launch(c.launch);
        EXPECT_EQ(rig.intValue(Keys::launches), c.launch);
        EXPECT_EQ(rig.nudge.pending().has_value(), c.suggests);
        if (c.suggests) EXPECT_EQ(*rig.nudge.pending(), ShareContent::app());
        EXPECT_EQ(rig.shakes, c.shakes);
        if (!c.shakes.empty()) EXPECT_EQ(rig.shakeTimes.front(), 1500ms);
    }
}

TEST(ShareNudge, SuggestionAppearsAfterFourSecondsAndIsCounted) {
    Rig rig;
    rig.setInt(Keys::launches, 1);
    rig.nudge.appDidLaunch();
    // Launch 2 suggests 4 s later: 3999 ms is too early, and the next millisecond posts it.
    rig.scheduler->advance(3999ms);
    EXPECT_FALSE(rig.nudge.pending());
    rig.scheduler->advance(1ms);
    ASSERT_TRUE(rig.nudge.pending());
    // Posting, not taking, is what raises shownCount and stamps lastShown.
    EXPECT_EQ(rig.intValue(Keys::shownCount), 1);
    EXPECT_TRUE(rig.preferences->dateValue(QString::fromLatin1(Keys::lastShown)).has_value());
    // The button takes it.
    EXPECT_EQ(rig.nudge.takePending(), ShareContent::app());
    EXPECT_FALSE(rig.nudge.pending());
}

TEST(ShareNudge, RemoteSwitchOffStopsSuggestionsAndShakesUnlessForced) {
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "not forced");
        Rig rig;
        // With the switch off, three launches and a 60 GB recovery produce no shake at all, and a
        // suggestion only when HV_SHARE_NUDGE is set, even to an empty value.
        rig.remoteValue(RemoteKey::shareSuggestionsEnabled, false);
        if (forced) rig.environment->set("HV_SHARE_NUDGE", "");
        for (const qlonglong n : {1, 2, 3})
            rig.launch(n);
        rig.nudge.didRecover(60 * GB, false);
        rig.scheduler->advance(10s);
        EXPECT_TRUE(rig.shakes.empty());
        EXPECT_EQ(rig.nudge.pending().has_value(), forced);
    }
}

TEST(ShareNudge, ForcedSuggestsEveryLaunchWithoutCountingButStillWaits) {
    Rig rig;
    // Forced while the shared flag is already set: launch 1 still suggests, with no shakes and
    // without touching shownCount.
    rig.environment->set("HV_SHARE_NUDGE", "1");
    rig.setBool(Keys::shared, true);
    rig.launch(1);
    ASSERT_TRUE(rig.nudge.pending());
    EXPECT_TRUE(rig.shakes.empty());
    EXPECT_EQ(rig.intValue(Keys::shownCount), -999); // never written
    (void)rig.nudge.takePending();

    // The waiting rule and the card still apply.
    rig.model->scanning = true;
    // While scanning the suggestion is held, and it posts within a second of scanning stopping.
    rig.launch(2);
    EXPECT_FALSE(rig.nudge.pending());
    rig.model->scanning = false;
    rig.scheduler->advance(1s);
    EXPECT_TRUE(rig.nudge.pending());
    (void)rig.nudge.takePending();
    // An open card drops the suggestion instead of holding it.
    rig.model->card = true;
    rig.launch(3);
    EXPECT_FALSE(rig.nudge.pending());
}

TEST(ShareNudge, MilestonesAreRecordedOnceAndSuggestTheWholeTotal) {
    Rig rig;
    rig.setInt(Keys::launches, 3);
    // With a stored milestone of 10 and a 120 GB total, the recorded milestone jumps to 100 and
    // the suggestion carries the whole 120 GB, not 100.
    rig.setInt(Keys::lastMilestoneGB, 10);
    rig.nudge.didRecover(120 * GB, false);
    EXPECT_EQ(rig.intValue(Keys::lastMilestoneGB), 100);
    // The milestone suggestion posts after 1500 ms, sooner than a launch's 4 s.
    rig.scheduler->advance(1499ms);
    EXPECT_FALSE(rig.nudge.pending());
    rig.scheduler->advance(1ms);
    EXPECT_EQ(rig.nudge.pending(), ShareContent::milestone(120 * GB));
    (void)rig.nudge.takePending();
    rig.scheduler->advance(10s);
    EXPECT_EQ(rig.shakes, std::vector<int>{5});
    // The recovery also shakes five times, 600 ms after the call, whether or not it suggests.
    EXPECT_EQ(rig.shakeTimes.front(), 600ms);

    // Below the next milestone: nothing suggested, the shake still comes.
    rig.shownAgo(24h * 30, 0);
    rig.nudge.didRecover(249 * GB, false);
    rig.scheduler->advance(10s);
    EXPECT_FALSE(rig.nudge.pending());
    EXPECT_EQ(rig.intValue(Keys::lastMilestoneGB), 100);
    EXPECT_EQ(rig.shakes, (std::vector<int>{5, 5}));
}

TEST(ShareNudge, MilestoneBoundariesAndAStoredNegativeMilestone) {
    struct Case {
        uint64_t total;
        qlonglong stored;
        qlonglong recorded;
    };
    // These cases pin the recorded value: under 10 GB nothing is recorded; 499 GB records 250; the
    // largest total stops at 500; a negative stored value counts as none, so 20 GB records 10; and
    // a stored 50 is never lowered by a smaller total.
    const Case cases[] = {
        {10 * GB - 1, 0, 0},  {10 * GB, 0, 10},   {50 * GB, 10, 50}, {499 * GB, 0, 250},
        {UINT64_MAX, 0, 500}, {20 * GB, -40, 10}, {20 * GB, 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " stored " << c.stored);
        Rig rig;
        rig.setInt(Keys::lastMilestoneGB, c.stored);
        rig.nudge.didRecover(c.total, false);
        EXPECT_EQ(rig.intValue(Keys::lastMilestoneGB), c.recorded);
    }
}

TEST(ShareNudge, CongratulatedMilestoneIsCountedNotSuggested) {
    Rig rig;
    rig.setInt(Keys::launches, 3);
    // With the congratulation flag, the milestone is recorded and counted as shown, but no
    // suggestion is posted; the shake still comes.
    rig.nudge.didRecover(60 * GB, true);
    EXPECT_EQ(rig.intValue(Keys::lastMilestoneGB), 50);
    EXPECT_EQ(rig.intValue(Keys::shownCount), 1);
    rig.scheduler->advance(10s);
    EXPECT_FALSE(rig.nudge.pending());
    EXPECT_EQ(rig.shakes, std::vector<int>{5});
}

TEST(ShareNudge, SuggestionWaitsForScansAndGivesWayToTheCard) {
    for (const bool cardOpens : {false, true}) {
        SCOPED_TRACE(cardOpens ? "card opens meanwhile" : "no card");
        Rig rig;
        rig.setInt(Keys::launches, 3);
        rig.model->scanning = true;
        // suggest returns true when it accepts the request even though posting waits for scanning,
        // and 60 s of scanning posts nothing.
        ASSERT_TRUE(rig.nudge.suggest(ShareContent::app(), 4));
        rig.scheduler->advance(60s);
        EXPECT_FALSE(rig.nudge.pending());
        rig.model->card = cardOpens;
        rig.model->scanning = false;
        rig.scheduler->advance(1s);
        // If the card opened during the wait the suggestion is dropped, and shownCount stays
        // unwritten.
        EXPECT_EQ(rig.nudge.pending().has_value(), !cardOpens);
        EXPECT_EQ(rig.intValue(Keys::shownCount), cardOpens ? -999 : 1);
    }
}

TEST(ShareNudge, SecondWaitingSuggestionIsDroppedWhilePending) {
    Rig rig;
    rig.setInt(Keys::launches, 3);
    ASSERT_TRUE(rig.nudge.suggest(ShareContent::app(), 1));
    // Both calls are accepted, but the later one is dropped rather than queued once the first is
    // pending: pending keeps the app content and shownCount is 1.
    ASSERT_TRUE(rig.nudge.suggest(ShareContent::milestone(12 * GB), 2));
    rig.scheduler->advance(5s);
    EXPECT_EQ(rig.nudge.pending(), ShareContent::app());
    EXPECT_EQ(rig.intValue(Keys::shownCount), 1);
}

TEST(ShareNudge, RuleTable) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> setUp;
        bool allowed;
    };
    // Each case starts at launch 2, where the fresh case is allowed. The rows show at most five
    // showings, with a sixth refused until ten days have passed. They also show that a two-day gap
    // is needed between showings and that remote values under one day behave as one day.
    const Case cases[] = {
        {"fresh second launch", [](Rig&) {}, true},
        {"first launch", [](Rig& r) { r.setInt(Keys::launches, 1); }, false},
        {"opted out", [](Rig& r) { r.nudge.setSuggestionsEnabled(false); }, false},
        {"shared", [](Rig& r) { r.setBool(Keys::shared, true); }, false},
        {"switch off", [](Rig& r) { r.remoteValue(RemoteKey::shareSuggestionsEnabled, false); }, false},
        {"five shown", [](Rig& r) { r.shownAgo(72h, 5); }, true},
        {"six shown", [](Rig& r) { r.shownAgo(72h, 6); }, false},
        {"six shown, reset days passed", [](Rig& r) { r.shownAgo(24h * 10, 6); }, true},
        {"shown a day ago, min days 2", [](Rig& r) { r.shownAgo(47h, 1); }, false},
        {"shown two days ago", [](Rig& r) { r.shownAgo(48h, 1); }, true},
        {"min days 0.25 acts as 1: 23 h",
         [](Rig& r) {
             // 0.25 days would be 6 h, yet the rule refuses at 23 h and allows at 24 h, so it
             // behaves as one day.
             r.remoteValue(RemoteKey::shareSuggestionMinDays, 0.25);
             r.shownAgo(23h, 1);
         },
         false},
        {"min days 0.25 acts as 1: 24 h",
         [](Rig& r) {
             r.remoteValue(RemoteKey::shareSuggestionMinDays, 0.25);
             r.shownAgo(24h, 1);
         },
         true},
        {"reset days 0 acts as 1: 23 h",
         [](Rig& r) {
             // Min days is zeroed too, so that only the reset rule decides the 23 h and 24 h cases
             // with six showings.
             r.remoteValue(RemoteKey::shareSuggestionMinDays, 0.0);
             r.remoteValue(RemoteKey::shareSuggestionResetDays, 0.0);
             r.shownAgo(23h, 6);
         },
         false},
        {"reset days 0 acts as 1: 24 h",
         [](Rig& r) {
             r.remoteValue(RemoteKey::shareSuggestionMinDays, 0.0);
             r.remoteValue(RemoteKey::shareSuggestionResetDays, 0.0);
             r.shownAgo(24h, 6);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.setInt(Keys::launches, 2);
        c.setUp(rig);
        EXPECT_EQ(rig.nudge.shouldSuggest(), c.allowed);
    }
}

TEST(ShareNudge, SwitchStoresTheNegationAndTellsOnlyOnChange) {
    Rig rig;
    int changes = 0;
    QObject::connect(&rig.nudge, &ShareNudge::suggestionsEnabledChanged, [&] { ++changes; });
    EXPECT_TRUE(rig.nudge.suggestionsEnabled());
    // The repeated false changes nothing, so changes counts only the flip to false and the flip
    // back, 2 in all; what is stored is optedOut, the negation of enabled.
    rig.nudge.setSuggestionsEnabled(false);
    rig.nudge.setSuggestionsEnabled(false);
    EXPECT_FALSE(rig.nudge.suggestionsEnabled());
    EXPECT_EQ(rig.preferences->boolValue(QString::fromLatin1(Keys::optedOut)), true);
    rig.nudge.setSuggestionsEnabled(true);
    EXPECT_EQ(changes, 2);
}

TEST(ShareNudge, PulseWritesTheShakeCountBeforeTheCounter) {
    Rig rig;
    rig.nudge.pulseAttention(0, 5);
    // Both pulses fire within the advanced second, and the handler saw 5 and then 2, so each
    // pulse's shake count is in place before the change is signalled.
    rig.nudge.pulseAttention(0.5, 2);
    rig.scheduler->advance(1s);
    EXPECT_EQ(rig.shakes, (std::vector<int>{5, 2}));
    EXPECT_EQ(rig.nudge.attention(), 2);
}
