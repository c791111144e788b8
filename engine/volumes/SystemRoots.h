#pragma once

#include <string>

namespace hv {

/// Where the volume code reads the system's mount table and device facts. Tests point these at fixtures.
struct SystemRoots {
    /// The mount table of this process's mount namespace.
    std::string mountInfo = "/proc/self/mountinfo";
    /// sysfs: dev/block/M:m, class/block/NAME, fs/btrfs/UUID.
    std::string sys = "/sys";
    /// Device nodes: disk/by-label and the targets of mount sources such as /dev/mapper/NAME.
    std::string dev = "/dev";
    /// udev's device database (optical media kinds), files named bM:m.
    std::string udevData = "/run/udev/data";
};

} // namespace hv
