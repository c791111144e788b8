#include "delete/ObjectStamp.h"
#include "TestSupport.h"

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
