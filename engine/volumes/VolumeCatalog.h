#pragma once

#include "volumes/DeviceDescription.h"
#include "volumes/MountEntry.h"
#include "volumes/SystemRoots.h"
#include "volumes/VolumeInfo.h"
#include "volumes/VolumeKind.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

struct statvfs;

namespace hv::VolumeCatalog {

/// Every mounted volume, the root file system first, then by lower-cased name (equal names keep the
/// mount table's order). A volume is "/" or a mount of a disk or network file system that is not a bind
/// mount, a second mount of the same file system, or a mount hidden under a later one; pseudo file
/// systems (proc, tmpfs, overlay, snap images, ...) are left out. "/" is listed even when no mount of the
/// table covers it (some containers and chroots), sized by statvfs like any other.
/// Never fails: an unreadable mount table gives an empty list, unreadable facts their defaults. Capacities
/// of network and FUSE mounts are asked on a worker and left 0 when they do not come within 1.5 s (the
/// call waits at most that long in all, however many such mounts there are).
[[nodiscard]] std::vector<VolumeInfo> mountedVolumes();
[[nodiscard]] std::vector<VolumeInfo> mountedVolumes(const SystemRoots& roots);

/// The volume holding `path` (found by the path's mount id; a path on a bind mount gives the volume it
/// shows; where no mount covers "/", a mount id missing from the table is the root's). Nothing when the path
/// cannot be reached in time or lies on no volume (tmpfs, /proc, ...).
[[nodiscard]] std::optional<VolumeInfo> volume(const std::string& containing);
[[nodiscard]] std::optional<VolumeInfo> volume(const std::string& containing, const SystemRoots& roots);

// ---- The rules, pure functions of their inputs ----

/// The kind of a volume; never `other`. First match wins: root; smb/afp/nfs/webdav type; not local;
/// disk image; Blu-ray, DVD, CD media; Time Machine folder; NTFS; USB (FAT types give fatDisk);
/// Thunderbolt; FireWire; SD card; FAT types; local disk.
[[nodiscard]] VolumeKind classify(bool isRoot, bool isLocal, const DeviceDescription& description);

/// Sort predicate: the root volume first, then by name lower-cased in the current locale.
[[nodiscard]] bool ordered(const VolumeInfo& a, const VolumeInfo& b);

/// Stable sort by `ordered`.
void sortVolumes(std::vector<VolumeInfo>& volumes);

// ---- The Linux layer, exposed for tests ----

/// Kernel type names mapped to the ones the rules use: nfs4 → nfs, smb3 → smbfs, vfat → msdos,
/// ntfs3 → ntfs, davfs → webdav, fuse.* forms of these; others unchanged.
[[nodiscard]] std::string normalizedFileSystemType(const std::string& kernelType);

/// Whether a kernel type name is a network file system (NFS, SMB, AFP, WebDAV, sshfs, Ceph, ...).
[[nodiscard]] bool isNetworkFileSystem(const std::string& kernelType);

/// The "file://" URL of an absolute path: every byte other than letters, digits and "/-._~" percent-encoded.
[[nodiscard]] std::string fileUrl(const std::string& path);

/// The entries of a mount table that are volumes, in table order (see mountedVolumes); an entry for "/"
/// (mount id 0, no device) comes first when the table has none.
[[nodiscard]] std::vector<MountEntry> volumeMounts(const std::vector<MountEntry>& table);

struct Capacities {
    int64_t total = 0;
    int64_t available = 0;
    friend bool operator==(const Capacities&, const Capacities&) = default;
};

/// df's figures from statvfs: used = (f_blocks - f_bfree) * f_frsize, available = f_bavail * f_frsize,
/// total = used + available (reserved blocks count neither); saturated at the largest signed value.
[[nodiscard]] Capacities capacitiesFrom(const struct statvfs& s);

/// Builds the value of one volume mount. `labels` maps kernel device names to file-system labels;
/// `capacities` absent leaves all three capacity fields 0.
[[nodiscard]] VolumeInfo makeInfo(const MountEntry& mount, const SystemRoots& roots,
                                  const std::map<std::string, std::string>& labels,
                                  const std::optional<Capacities>& capacities);

} // namespace hv::VolumeCatalog
