#include "delete/ObjectStamp.h"

#include "base/WallTime.h"

#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <thread>
#include <time.h>

namespace hv {

ObjectStamp ObjectStamp::fromStatx(const struct statx& st) {
    ObjectStamp stamp;
    stamp.identity = {makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
    stamp.kind = kindOfMode(st.stx_mode);
    // A birth time of the epoch itself is one a file system reports without keeping (it would make every
    // object reusing the inode number look the same).
    stamp.hasBirth =
        (st.stx_mask & STATX_BTIME) != 0 && (st.stx_btime.tv_sec != 0 || st.stx_btime.tv_nsec != 0);
    if (stamp.hasBirth) {
        stamp.birthSeconds = st.stx_btime.tv_sec;
        stamp.birthNanoseconds = st.stx_btime.tv_nsec;
    } else {
        stamp.changeSeconds = st.stx_ctime.tv_sec;
        stamp.changeNanoseconds = st.stx_ctime.tv_nsec;
        if (stamp.kind != ItemKind::folder) stamp.size = st.stx_size;
    }
    return stamp;
}

std::optional<ObjectStamp> ObjectStamp::take(int dirFd, const char* name) {
    struct statx st {};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, statxMask, &st) != 0) return std::nullopt;
    return fromStatx(st);
}

bool ObjectStamp::matches(const struct statx& st) const {
    // Read the same way on both sides: a birth time that only one side has is another object.
    return fromStatx(st) == *this;
}

bool ObjectStamp::existedBefore(std::chrono::system_clock::time_point reading) const {
    if (kind == ItemKind::unknown) return false;
    return hasBirth ? stampedBefore(birthSeconds, birthNanoseconds, reading)
                    : stampedBefore(changeSeconds, changeNanoseconds, reading);
}

bool ObjectStamp::existedBefore(const struct statx& st, std::chrono::system_clock::time_point reading) {
    return fromStatx(st).existedBefore(reading);
}

bool ObjectStamp::withinTickOf(std::chrono::system_clock::time_point reading) const {
    if (kind == ItemKind::unknown || existedBefore(reading)) return false;
    const int64_t seconds = hasBirth ? birthSeconds : changeSeconds;
    const uint32_t nanoseconds = hasBirth ? birthNanoseconds : changeNanoseconds;
    return nanoseconds == 0 && wallTime(seconds, 0) <= reading;
}

bool ObjectStamp::numbersOutliveMounts(const char* path) {
    struct statfs fs {};
    if (::statfs(path, &fs) != 0) return true;
    switch (static_cast<uint64_t>(fs.f_type)) {
    case 0x4d44:     // FAT (msdos, vfat)
    case 0x2011bab0: // exFAT
    case 0x65735546: // FUSE
        return false;
    default:
        return true;
    }
}

std::chrono::system_clock::time_point ObjectStamp::birth() const {
    return wallTime(birthSeconds, birthNanoseconds);
}

namespace {

std::chrono::system_clock::time_point readClock(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return wallTime(now.tv_sec, now.tv_nsec);
}

std::chrono::nanoseconds coarseTick() {
    timespec resolution{};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return std::chrono::milliseconds(10);
    return std::chrono::seconds(resolution.tv_sec) + std::chrono::nanoseconds(resolution.tv_nsec);
}

} // namespace

std::chrono::system_clock::time_point ObjectStamp::birthDivide() {
    const std::chrono::system_clock::time_point divide = readClock(CLOCK_REALTIME);
    // The coarse clock can lag by more than its stated tick (two ticks were seen): waiting one tick out is
    // not enough, only its own reading tells.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (readClock(CLOCK_REALTIME_COARSE) < divide) {
        if (std::chrono::steady_clock::now() >= giveUp) return readClock(CLOCK_REALTIME_COARSE);
        std::this_thread::sleep_for(coarseTick() / 4);
    }
    return divide;
}

std::chrono::system_clock::time_point ObjectStamp::earliestBirthFromNow() {
    return readClock(CLOCK_REALTIME_COARSE);
}

} // namespace hv
