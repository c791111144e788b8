#pragma once

#include "delete/ItemKind.h"
#include "tree/FileIdentity.h"

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace hv {

/// What tells one object from another made later in its place. The inode number alone does not: a file
/// system often gives a freed number to the very next object made. The birth time does, where the file
/// system records one (ext4, btrfs, xfs, f2fs); elsewhere the change time and, for anything but a folder,
/// the size stand in, so that there an item that was renamed, re-linked or (a folder) gained or lost an
/// entry reads as another object too.
struct ObjectStamp {
    FileIdentity identity;
    ItemKind kind = ItemKind::unknown;
    bool hasBirth = false;
    int64_t birthSeconds = 0; ///< with hasBirth
    uint32_t birthNanoseconds = 0;
    int64_t changeSeconds = 0; ///< without hasBirth
    uint32_t changeNanoseconds = 0;
    uint64_t size = 0; ///< without hasBirth, for anything but a folder

    /// What a statx call must ask for so that fromStatx and matches can read it.
    static constexpr unsigned statxMask = STATX_TYPE | STATX_INO | STATX_BTIME | STATX_CTIME | STATX_SIZE;

    /// The stamp of what `st` (read with statxMask) describes.
    [[nodiscard]] static ObjectStamp fromStatx(const struct statx& st);
    /// The stamp of what `name` in the folder `dirFd` is now, never following a link in its last component
    /// (AT_FDCWD and an absolute path also do); nothing, with errno set, when it cannot be examined.
    [[nodiscard]] static std::optional<ObjectStamp> take(int dirFd, const char* name);

    /// Whether `st` (read with statxMask) is this very object.
    [[nodiscard]] bool matches(const struct statx& st) const;
    /// The one rule every deletion check keeps: whether this object existed, as stamped, before `reading`
    /// (a birth divide taken before a folder was listed), so that the listing that followed can have recorded
    /// this very object and not one made later under a reused inode number. Born before it; where the file
    /// system keeps no birth time, last changed (ctime) before it: creating, renaming or linking an object
    /// changes its ctime, so one changed before the reading stood where the listing found it. A timestamp
    /// of whole seconds is read as one of a file system whose tick is that coarse (up to two seconds, as
    /// FAT's): the whole tick counts as after. False when nothing can be proven.
    [[nodiscard]] bool existedBefore(std::chrono::system_clock::time_point reading) const;
    /// The same for what `st` (read with statxMask) describes now.
    [[nodiscard]] static bool existedBefore(const struct statx& st,
                                            std::chrono::system_clock::time_point reading);
    /// Whether only the coarseness of its timestamp keeps existedBefore from proving this object: the
    /// timestamp counts whole seconds and its tick holds `reading` (made shortly before the reading, or in
    /// its second after it). A later reading proves such an object; anything stamped after the reading's
    /// second is another object.
    [[nodiscard]] bool withinTickOf(std::chrono::system_clock::time_point reading) const;
    /// Whether the file system holding `path` keeps an object's inode number from one mount to the next.
    /// FAT, exFAT and FUSE file systems number objects as they are met, so that after a remount a number
    /// recorded before may name another object. True when the file system cannot be examined.
    [[nodiscard]] static bool numbersOutliveMounts(const char* path);

    /// The birth time as a time point (meaningful with hasBirth).
    [[nodiscard]] std::chrono::system_clock::time_point birth() const;
    /// A time that parts what exists from what is made later: every object born before it was made before
    /// this call, and every object made after the call returns is born at it or later. File systems stamp
    /// births from the coarse clock (a few from the precise one), and the coarse clock can lag the precise
    /// one by more than its stated tick: the call reads the precise clock, then waits until the coarse clock
    /// has caught up with that reading (a few milliseconds; should it not within a second, the coarse
    /// reading is returned).
    [[nodiscard]] static std::chrono::system_clock::time_point birthDivide();
    /// The earliest birth time an object made from now on can carry: the coarse clock's reading. Does not
    /// wait.
    [[nodiscard]] static std::chrono::system_clock::time_point earliestBirthFromNow();

    friend bool operator==(const ObjectStamp&, const ObjectStamp&) = default;
};

} // namespace hv
