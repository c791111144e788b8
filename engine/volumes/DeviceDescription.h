#pragma once

#include <optional>
#include <string>

namespace hv {

/// The facts about a mounted volume that the classification rules read, filled by the platform layer
/// (on Linux from the mount table and sysfs) or by hand in tests.
struct DeviceDescription {
    /// The file-system type as the rules name it ("ext4", "nfs", "smbfs", "msdos", "exfat", "ntfs", ...);
    /// compared exactly as given. Empty when unknown.
    std::string fileSystemType;
    /// A volume kind given by a device database; when present it replaces `fileSystemType` and is
    /// lower-cased before comparing.
    std::optional<std::string> volumeKind;
    /// Device model ("Disk Image" marks a disk image), protocol ("USB", "Thunderbolt", "FireWire",
    /// "Secure Digital", "Virtual Interface") and media kind (contains "BD", "DVD" or "CD" for optical
    /// discs); empty when unknown.
    std::string model;
    std::string protocol;
    std::string media;
    /// An item named "Backups.backupdb" lies directly in the volume root.
    bool hasBackupsFolder = false;
};

} // namespace hv
