/*
 * Tests how ByteSize turns a byte count into a number string and a unit at a given base. It rounds
 * to one decimal, drops a trailing zero fraction and moves to the next unit when rounding reaches
 * the base. The default base, decimal separator and unit-name mapper are process-wide settings
 * read by every call. The fixture resets them after each test, and the last test changes them
 * while other threads format.
 */
#include "base/ByteSize.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace hv;

namespace {

// The settings are process-wide: every test leaves them as it found them.
class ByteSizeTest : public ::testing::Test {
protected:
    // Runs after every test, even a failed one, so a switch to base 1024 or a comma cannot reach
    // the next test; an empty mapper gives each key back unchanged.
    void TearDown() override {
        ByteSize::setDefaultBase(1000);
        ByteSize::setDecimalSeparator(".");
        ByteSize::setUnitName({});
    }
};

} // namespace

TEST_F(ByteSizeTest, PartsFollowTheRoundingAndPromotionRules) {
    struct Case {
        uint64_t bytes;
        double base;
        const char* number;
        const char* unit;
    };
    // Worked cases: 1049 is 1.049 KB, shown as "1"; 1050 is 1.05, shown as "1.1"; PB is the top
    // unit, so 10^18 bytes stays "1000" PB and UINT64_MAX / 10^15 is 18446.74, shown as "18446.7".
    const Case cases[] = {
        {0, 1000, "0", "bytes"},
        {1, 1000, "1", "byte"},
        {999, 1000, "999", "bytes"},
        {1000, 1000, "1", "KB"},
        {1049, 1000, "1", "KB"},
        {1050, 1000, "1.1", "KB"},
        {999949, 1000, "999.9", "KB"},
        {999950, 1000, "1", "MB"}, // 999.95 KB rounds to 1000.0 and moves up
        {123456789, 1000, "123.5", "MB"},
        {2'000'000'000, 1000, "2", "GB"},
        {1023, 1024, "1023", "bytes"},
        {1024, 1024, "1", "KB"},
        {1536, 1024, "1.5", "KB"},
        {1048575, 1024, "1", "MB"}, // 1023.999 KB rounds to 1024.0
        {1'000'000'000'000'000'000ull, 1000, "1000", "PB"},
        {UINT64_MAX, 1000, "18446.7", "PB"},
        {UINT64_MAX, 1024, "16384", "PB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " at base " << c.base);
        const ByteSize::Parts p = ByteSize::parts(c.bytes, c.base);
        EXPECT_EQ(p.number, c.number);
        EXPECT_EQ(p.unit, c.unit);
        // joined() must put exactly one space between the number and the unit.
        EXPECT_EQ(p.joined(), std::string(c.number) + " " + c.unit);
    }
}

TEST_F(ByteSizeTest, SeparatorReplacesThePointOfFractionsOnly) {
    ByteSize::setDecimalSeparator(",");
    EXPECT_EQ(ByteSize::parts(1500, 1000), (ByteSize::Parts{"1,5", "KB"}));
    EXPECT_EQ(ByteSize::parts(1536, 1024), (ByteSize::Parts{"1,5", "KB"}));
    // A whole number has no point, so the separator never shows.
    EXPECT_EQ(ByteSize::parts(2'000'000, 1000), (ByteSize::Parts{"2", "MB"}));
    EXPECT_EQ(ByteSize::parts(999, 1000), (ByteSize::Parts{"999", "bytes"}));
    // The separator bytes are inserted whole, not cut to one character.
    ByteSize::setDecimalSeparator("\xE2\x80\xA4"); // a multi-byte separator is taken as it stands
    EXPECT_EQ(ByteSize::parts(1500, 1000).number, "1\xE2\x80\xA4"
                                                  "5");
}

TEST_F(ByteSizeTest, UnitNamesMapEveryKeyAndStringUsesTheDefaultBase) {
    ByteSize::setUnitName([](const std::string& key) { return "<" + key + ">"; });
    EXPECT_EQ(ByteSize::parts(1, 1000).unit, "<byte>");
    EXPECT_EQ(ByteSize::parts(0, 1000).unit, "<bytes>");
    EXPECT_EQ(ByteSize::parts(5'000'000'000'000'000, 1000).unit, "<PB>");
    EXPECT_EQ(ByteSize::unitName()("GB"), "<GB>");

    ByteSize::setUnitName({});
    EXPECT_EQ(ByteSize::unitName()("GB"), "GB");
    EXPECT_EQ(ByteSize::string(1536), "1.5 KB");
    ByteSize::setDefaultBase(1024);
    // 1536 / 1024 is exactly 1.5, and 1000 is below 1024, so it stays in bytes.
    EXPECT_EQ(ByteSize::defaultBase(), 1024);
    EXPECT_EQ(ByteSize::string(1536), "1.5 KB");
    EXPECT_EQ(ByteSize::string(1000), "1000 bytes");
}

// Formatting threads run while the main thread switches the settings: every text must be one that a
// complete set of settings gives (and the sanitizer builds must see no race).
TEST_F(ByteSizeTest, SettingsMayChangeWhileOtherThreadsFormat) {
    // 1600 bytes are 1.6 KB at both bases (1.5625 rounds up).
    const std::set<std::string> consistent{"1.6 KB", "1,6 KB", "1.6 kB", "1,6 kB"};
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (!consistent.count(ByteSize::string(1600))) bad.fetch_add(1);
                // A reader must never catch the separator while it is being replaced.
                if (ByteSize::decimalSeparator().empty()) bad.fetch_add(1);
            }
        });
    for (int i = 0; i < 20000; ++i) {
        ByteSize::setDecimalSeparator(i % 2 ? "," : ".");
        ByteSize::setDefaultBase(i % 3 ? 1000 : 1024);
        // Every fifth round installs a mapper that renames only KB, so "kB" can appear in the
        // accepted set.
        if (i % 5 == 0)
            ByteSize::setUnitName([](const std::string& key) { return key == "KB" ? "kB" : key; });
        else
            ByteSize::setUnitName({});
    }
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(bad.load(), 0);
}
