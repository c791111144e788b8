/*
 * Tests the launch hooks in two layers: the static parsers for integers, open-item lists and
 * paths, and then whole runs driven by `HV_*` variables set on the harness's fake environment.
 * Each run goes through a `LaunchHooks` built by the fixture's `make()`, whose actions record into
 * the fixture's lists and counter instead of touching a window. Delayed hooks are timed by the
 * harness's manual scheduler, so a test moves time forward with `advance()` and checks what has
 * fired so far.
 */
#include "shell/LaunchHooks.h"

#include "fakes/ModelHarness.h"
#include "platform/Log.h"
#include "platform/NullCrashReporting.h"
#include "platform/NullUpdateService.h"

#include <gtest/gtest.h>

using hv::LaunchHooks;
using std::chrono::milliseconds;

// Only plain decimal digits with an optional sign are accepted, and the whole text must be the
// number: spaces, trailing letters, a lone sign and hex all give nullopt. The limits are exact:
// 9223372036854775807 is INT64_MAX and parses, while one more is rejected rather than wrapped.
TEST(LaunchHooks, IntegerParse) {
    const struct {
        QByteArray text;
        std::optional<int64_t> value;
    } cases[] = {
        {"3", 3},
        {"+3", 3},
        {"-3", -3},
        {"007", 7},
        {" 3", std::nullopt},
        {"3 ", std::nullopt},
        {"3a", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"0x10", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", INT64_MIN},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchHooks::parseInteger(c.text), c.value) << c.text.constData();
}

// Entries are split on commas, and empty entries are skipped. Matching is exact and lower-case, so
// "About" and " about" open nothing. The result is ordered About before Settings whatever the
// order given.
TEST(LaunchHooks, OpenItemsAreExactAndAboutComesFirst) {
    const struct {
        std::optional<QByteArray> value;
        QStringList prefixes;
    } cases[] = {
        {std::nullopt, {}},
        {",,about,,settings", {"About", "Settings"}},
        {"settings,about", {"About", "Settings"}},
        {"About", {}},
        {" about", {}},
        {"settings", {"Settings"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchHooks::openPrefixes(c.value), c.prefixes) << c.value.value_or("(absent)").constData();
}

// A relative path is joined to the second argument. "." and ".." are folded, and a trailing slash
// is dropped except on the root itself.
TEST(LaunchHooks, AutoviewPathIsStandardized) {
    EXPECT_EQ(LaunchHooks::standardizedPath("/data/x/../photos/", "/home"), "/data/photos");
    EXPECT_EQ(LaunchHooks::standardizedPath("photos/./2024", "/home/me"), "/home/me/photos/2024");
    EXPECT_EQ(LaunchHooks::standardizedPath("/", "/home"), "/");
}

class LaunchHooksRun : public ::testing::Test {
protected:
    // The single volume "/" is what makes "/" a known source in the autoscan test below.
    void SetUp() override {
        harness.volumes->setVolumes({hvtest::FakeVolumeList::volume("/", "Root")});
        model = harness.make();
    }
    LaunchHooks make() {
        LaunchHooks::Actions actions;
        actions.openAppMenuItem = [this](const QString& prefix) {
            opened << prefix;
            return true;
        };
        actions.toggleFullScreen = [this] { ++fullScreenToggles; };
        actions.crash = [this](const QString& message) { crashes << message; };
        // Always drawing the lowest value makes every randomised pause its minimum, so delays can
        // be asserted to the millisecond.
        actions.random = [](int low, int) { return low; };
        return LaunchHooks(*model, *harness.environment, *harness.scheduler, updater, crash, actions);
    }

    hvtest::ModelHarness harness;
    std::unique_ptr<hv::AppModel> model;
    hv::NullUpdateService updater;
    hv::NullCrashReporting crash;
    QStringList opened;
    QStringList crashes;
    int fullScreenToggles = 0;
};

TEST_F(LaunchHooksRun, NothingSetDoesNothingAndRunsOnce) {
    harness.environment->set("HV_OPEN", "about");
    LaunchHooks hooks = make();
    // `run()` reports true only on its first call. `HV_OPEN` acts at once, so nothing is left on
    // the scheduler.
    EXPECT_TRUE(hooks.run());
    EXPECT_FALSE(hooks.run());
    EXPECT_EQ(opened, QStringList{"About"});
    EXPECT_EQ(harness.scheduler->pendingCount(), 0);
}

TEST_F(LaunchHooksRun, DelayedHooksFireAtTheirTimes) {
    harness.environment->set("HV_CHECK_UPDATES", "");
    harness.environment->set("HV_FULLSCREEN", "1");
    harness.environment->set("HV_TEST_CRASH", "");
    std::vector<std::string> lines;
    // The capture is cleared at the end of the test, because it holds a reference to `lines`,
    // which dies with the test.
    hv::setLogCapture([&](const std::string& line) { lines.push_back(line); });
    LaunchHooks hooks = make();
    hooks.run();
    // The full-screen toggle lands exactly at 1000 ms: not at 999, and yes one millisecond later.
    // By then the update check has logged its single line, but the test crash has not yet fired;
    // it fires by 3000 ms.
    harness.scheduler->advance(milliseconds(999));
    EXPECT_EQ(fullScreenToggles, 0);
    harness.scheduler->advance(milliseconds(1));
    EXPECT_EQ(fullScreenToggles, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "HV update: check now (canCheck 0, feed nil, autoCheck 1, autoInstall 0)");
    EXPECT_TRUE(crashes.isEmpty());
    harness.scheduler->advance(milliseconds(2000));
    EXPECT_EQ(crashes.size(), 1);
    hv::setLogCapture({});
}

TEST_F(LaunchHooksRun, AutoscanScansAKnownSourceAndAddsAnyOtherPath) {
    // "/" matches the fake volume and is scanned as that source. "/data/photos/" matches none, so
    // it is standardised without its trailing slash, scanned, and appended as the last source.
    harness.environment->set("HV_AUTOSCAN", "/");
    make().run();
    ASSERT_EQ(harness.scans->scanned.size(), 1u);
    EXPECT_EQ(harness.scans->scanned[0]->id(), "/");

    harness.environment->set("HV_AUTOSCAN", "/data/photos/");
    make().run();
    ASSERT_EQ(harness.scans->scanned.size(), 2u);
    EXPECT_EQ(harness.scans->scanned[1]->id(), "/data/photos");
    EXPECT_EQ(model->sources().back()->id(), "/data/photos");
}

TEST_F(LaunchHooksRun, PingPongAlternatesPagesAfterThreeSeconds) {
    harness.environment->set("HV_AUTOVIEW", "/");
    // "+4" passes `parseInteger`. The report opens at once, flips to sources at 3000 ms and then
    // alternates every 40 ms. After these four switches, three report openings in all, nothing
    // stays scheduled.
    harness.environment->set("HV_PINGPONG", "+4");
    harness.environment->set("HV_PINGPONG_FAST", "");
    LaunchHooks hooks = make();
    hooks.run();
    ASSERT_EQ(harness.scans->opened.size(), 1u); // the report of HV_AUTOVIEW at once
    EXPECT_TRUE(model->page().isReport());
    harness.scheduler->advance(milliseconds(3000));
    EXPECT_FALSE(model->page().isReport());
    // Fast pauses start at 40 ms (the test's random draws the lowest value).
    harness.scheduler->advance(milliseconds(40));
    EXPECT_TRUE(model->page().isReport());
    harness.scheduler->advance(milliseconds(40));
    EXPECT_FALSE(model->page().isReport());
    harness.scheduler->advance(milliseconds(40));
    EXPECT_TRUE(model->page().isReport());
    EXPECT_EQ(harness.scans->opened.size(), 3u);
    harness.scheduler->advance(milliseconds(10000));
    EXPECT_EQ(harness.scans->opened.size(), 3u);
    EXPECT_EQ(harness.scheduler->pendingCount(), 0);
}

TEST_F(LaunchHooksRun, PingPongNeedsANumberAndAnAutoview) {
    const struct {
        std::optional<QByteArray> count;
        std::optional<QByteArray> autoview;
    } cases[] = {{"3", std::nullopt}, {" 3", "/"}, {"3a", "/"}, {"0", "/"}, {"-2", "/"}};
    for (const auto& c : cases) {
        harness.environment->unset("HV_PINGPONG");
        harness.environment->unset("HV_AUTOVIEW");
        if (c.count) harness.environment->set("HV_PINGPONG", *c.count);
        if (c.autoview) harness.environment->set("HV_AUTOVIEW", *c.autoview);
        // Starting on a report means any ping-pong that did start would have switched to the
        // sources page within the 10 s advanced.
        model->setPage(hv::AppModel::Page::report("/"));
        LaunchHooks hooks = make();
        hooks.run();
        harness.scheduler->advance(milliseconds(10000));
        // Nothing switched back to the sources page.
        EXPECT_TRUE(model->page().isReport()) << c.count.value_or("").constData();
    }
}
