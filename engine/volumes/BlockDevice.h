#pragma once

#include "volumes/SystemRoots.h"

#include <optional>
#include <string>

namespace hv {

/// What sysfs tells about the block device under a mount: the device the file system sits on (topName)
/// and, through device-mapper layers and partitions, the physical disk below it.
struct BlockDevice {
    /// Kernel name of the device the file system sits on ("sda1", "dm-0", "loop3").
    std::string topName;
    /// Kernel name of the disk at the bottom of the stack ("sda", "nvme0n1", "loop3").
    std::string diskName;
    /// From the disk's queue/rotational: "0" solid state, "1" rotational; absent when unreadable and for
    /// optical drives.
    std::optional<bool> isSolidState;
    bool isRemovable = false;
    /// A dm-crypt layer (LUKS or plain) lies between the file system and the disk.
    bool isEncrypted = false;
    /// A loop device backed by a file.
    bool isDiskImage = false;
    /// Connected through USB.
    bool isUsb = false;
    /// An MMC/SD card slot.
    bool isSdCard = false;
    /// A SCSI read-only-memory device (CD/DVD/Blu-ray drive).
    bool isOptical = false;
    /// The disk's model text, trimmed; empty when sysfs has none.
    std::string model;
    /// For an optical drive, udev's medium in it: "BD", "DVD", "CD" or empty when unknown.
    std::string media;

    /// Walks sysfs from dev/block/MAJOR:MINOR. Nothing when that device is not listed. Missing attributes
    /// only leave their facts unset.
    [[nodiscard]] static std::optional<BlockDevice> describe(const SystemRoots& roots, unsigned major,
                                                             unsigned minor);

    /// The kernel name of a device node path such as "/dev/mapper/luks-1" or "/dev/sda2", following its
    /// symbolic links below roots.dev; nothing when the source is not below /dev or cannot be resolved.
    [[nodiscard]] static std::optional<std::string> kernelNameOfSource(const SystemRoots& roots,
                                                                       const std::string& source);

    /// MAJOR:MINOR of a kernel device name from sysfs class/block/NAME/dev.
    [[nodiscard]] static std::optional<std::pair<unsigned, unsigned>> numbersOf(const SystemRoots& roots,
                                                                                const std::string& name);
};

} // namespace hv
