/*
 * Checks that RelativeTime turns an age into English text: whole units rounded down, singular or
 * plural, with named steps such as "now", "yesterday" and "last week", and that a date is measured
 * back from a given now.
 */
#include "model/RelativeTime.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(RelativeTimeTest, WholeUnitsRoundedDownSingularPluralAndNames) {
    struct Case {
        std::chrono::seconds age;
        const char* text;
    };
    // 14'461s is 4 h 1 min 1 s and reads "4 hours"; 119s reads "1 minute". Negative ages read
    // "now".
    const Case cases[] = {
        {0s, "now"},
        {-30s, "now"}, // a scan date a little in the future (clock adjusted)
        {1s, "1 second ago"},
        {59s, "59 seconds ago"},
        {60s, "1 minute ago"},
        {119s, "1 minute ago"},
        {120s, "2 minutes ago"},
        {3599s, "59 minutes ago"},
        {3600s, "1 hour ago"},
        {14'461s, "4 hours ago"},
        {5h, "5 hours ago"},
        {23h + 59min, "23 hours ago"},
        {24h, "yesterday"},
        {47h, "yesterday"},
        {48h, "2 days ago"},
        {7 * 24h, "last week"},
        {20 * 24h, "2 weeks ago"},
        {30 * 24h, "last month"},
        {75 * 24h, "2 months ago"},
        {365 * 24h, "last year"},
        {3 * 365 * 24h, "3 years ago"},
    };
    for (const Case& c : cases) {
        // A failing case reports its age in seconds.
        SCOPED_TRACE(c.age.count());
        EXPECT_EQ(hv::RelativeTime::text(c.age), QString::fromUtf8(c.text));
    }
}

TEST(RelativeTimeTest, MeasuresADateFromNow) {
    const auto now = std::chrono::system_clock::time_point(1'767'225'600s);
    // 5 h 59 min reads "5 hours", not 6.
    EXPECT_EQ(hv::RelativeTime::text(now - 5h - 59min, now), "5 hours ago");
}

} // namespace
