#include "delete/ObjectStamp.h"
#include "TestSupport.h"
#include "base/WallTime.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using hv::ObjectStamp;

namespace {

// An object made right after either reading is born at it or later, however far the coarse clock that file
// systems stamp from lags the precise one: otherwise a file made in the place of a scanned one, with its
// freed inode number, would pass for the object the scan recorded.
TEST(ObjectStampTest, AnObjectMadeAfterADivideIsBornAtItOrLater) {
    const struct {
        const char* name;
        std::chrono::system_clock::time_point (*read)();
    } readings[] = {{"birthDivide", ObjectStamp::birthDivide},
                    {"earliestBirthFromNow", ObjectStamp::earliestBirthFromNow}};
    hv::test::TempDir dir;
    const std::string path = (dir.path() / "f").string();
    // A lagging coarse clock shows in some tries only.
    for (int attempt = 0; attempt < 50; ++attempt)
        for (const auto& reading : readings) {
            SCOPED_TRACE(reading.name);
            const std::chrono::system_clock::time_point at = reading.read();
            std::ofstream(path) << 'x';
            const std::optional<ObjectStamp> stamp = ObjectStamp::take(AT_FDCWD, path.c_str());
            ASSERT_TRUE(stamp.has_value());
            if (!stamp->hasBirth) GTEST_SKIP() << "the file system here records no birth time";
            ASSERT_GE(stamp->birth(), at)
                << "attempt " << attempt << ": born "
                << std::chrono::duration_cast<std::chrono::microseconds>(at - stamp->birth()).count()
                << " µs before";
            std::filesystem::remove(path);
        }
}

} // namespace

namespace {

// The one rule of every deletion check: an object proves to be the one a listing recorded only when it
// existed before the listing's divide. A birth time tells; without one the change time does, and a timestamp
// of whole seconds (a file system with a coarse tick) counts its whole tick as after, and only such a tick
// holding the reading keeps an object from proof without a change (a later reading proves it).
TEST(ObjectStampTest, ExistedBeforeAReadingOnlyWhatCanBeProven) {
    const auto reading = hv::wallTime(1000, 500'000'000);
    struct Case {
        const char* name;
        bool hasBirth;
        int64_t seconds;
        uint32_t nanoseconds;
        bool existed;
        bool withinTick; ///< unproven only because its whole-second tick holds the reading
    } cases[] = {
        {"born well before", true, 990, 1, true, false},
        {"born just before", true, 1000, 499'999'999, true, false},
        {"born in the reading's instant", true, 1000, 500'000'000, false, false},
        {"born after", true, 1001, 7, false, false},
        {"changed before, no birth time", false, 999, 3, true, false},
        {"changed after, no birth time", false, 1000, 600'000'000, false, false},
        {"whole second within the reading's second", false, 1000, 0, false, true},
        {"whole second one before the reading", false, 999, 0, false, true},
        {"whole second two before the reading", false, 998, 0, true, false},
        {"whole second after the reading's second", false, 1001, 0, false, false},
        {"born a whole second, inside the tick", true, 999, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectStamp stamp;
        stamp.kind = hv::ItemKind::other;
        stamp.hasBirth = c.hasBirth;
        (c.hasBirth ? stamp.birthSeconds : stamp.changeSeconds) = c.seconds;
        (c.hasBirth ? stamp.birthNanoseconds : stamp.changeNanoseconds) = c.nanoseconds;
        EXPECT_EQ(stamp.existedBefore(reading), c.existed);
        EXPECT_EQ(stamp.withinTickOf(reading), c.withinTick);
    }
    EXPECT_FALSE(ObjectStamp{}.existedBefore(reading)) << "a stamp of nothing proves nothing";
}

} // namespace
