/*
 * Tests for OutdatedScan::noteText, which returns an age note for a source's scan, or nullopt when
 * none is due. A note appears only once the scan is more than 4 hours old. It is suppressed while
 * rescanning, or when live updates keep a scanned tree current, though live updates do not
 * suppress it for a saved scan. A source with no scan date gets no note.
 */
#include "report/OutdatedScan.h"

#include "model/Source.h"
#include "platform/ThemeIconProvider.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(OutdatedScanTest, ShownOnlyForAnOldResultThatNothingKeepsCurrent) {
    // A fixed "now", so every age in the cases is exact.
    const auto now = std::chrono::system_clock::time_point(1'767'225'600s);
    struct Case {
        const char* name;
        std::chrono::seconds age;
        bool updatesLive;
        bool fromSaved;
        bool scanning;
        std::optional<QString> text;
    };
    // 14,400 s (exactly 4 hours) gives no note. 14,461 s still reads "4 hours", and 30 hours reads
    // "yesterday".
    const Case cases[] = {
        {"exactly 4 hours old", 14'400s, false, false, false, std::nullopt},
        {"a minute past 4 hours", 14'461s, false, false, false, QStringLiteral("Scanned 4 hours ago")},
        {"live updates keep a scanned tree current", 40h, true, false, false, std::nullopt},
        {"live updates do not cover a saved scan", 5h, true, true, false,
         QStringLiteral("Scanned 5 hours ago")},
        {"a saved scan of a day", 30h, false, true, false, QStringLiteral("Scanned yesterday")},
        {"rescanning", 5h, false, false, true, std::nullopt},
    };
    hv::ThemeIconProvider icons;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<hv::Source> source = hv::Source::forFolder("/data/x", icons);
        source->setScanDate(now - c.age);
        source->setFromSavedScan(c.fromSaved);
        if (c.scanning) source->setState(hv::Source::State::scanning());
        EXPECT_EQ(hv::OutdatedScan::noteText(*source, now, c.updatesLive), c.text);
    }
    // A source that was never given a scan date.
    std::shared_ptr<hv::Source> undated = hv::Source::forFolder("/data/x", icons);
    EXPECT_EQ(hv::OutdatedScan::noteText(*undated, now, false), std::nullopt);
}

} // namespace
