#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv {

/// One line of /proc/self/mountinfo with its escapes decoded. Paths and the source are raw bytes.
struct MountEntry {
    uint64_t mountId = 0;
    uint64_t parentId = 0;
    /// Device number of the superblock (0:N for file systems without a block device, and for btrfs).
    unsigned major = 0;
    unsigned minor = 0;
    /// The folder of the file system shown at the mount point ("/" unless a bind or btrfs subvolume mount).
    std::string root;
    std::string mountPoint;
    /// Per-mount options ("rw,relatime").
    std::string mountOptions;
    /// Tagged fields such as "shared:1" or "master:3".
    std::vector<std::string> optionalFields;
    /// "ext4", "fuse.sshfs", ...
    std::string fsType;
    /// "/dev/sda1", "server:/export", "proc", ...
    std::string source;
    /// Superblock options ("rw,subvolid=256,subvol=/@home").
    std::string superOptions;

    /// Whether either option list holds `option` exactly ("ro").
    [[nodiscard]] bool hasOption(const std::string& option) const;
    /// The value of "key=value" in the superblock options; empty when absent.
    [[nodiscard]] std::string superOption(const std::string& key) const;

    friend bool operator==(const MountEntry&, const MountEntry&) = default;
};

} // namespace hv
