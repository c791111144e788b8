/*
 * Finds the btrfs subvolumes that share one file system with a given path and reports each as a
 * volume. The path's mount id comes from statx, and the mount table is read from roots.mountInfo
 * and reduced to its visible mounts. Each visible btrfs mount with the holder's device number and
 * a subvol/subvolid pair in its superblock options yields one volume. The file system's UUID,
 * found by matching its source device under sys/fs/btrfs, locates the qgroup folder that sizes
 * each volume. A failed step gives an empty list or, for a size, 0.
 */
#include "volumes/APFSContainer.h"

#include "base/Decimal.h"
#include "base/SmallFile.h"

#include "volumes/BlockDevice.h"
#include "volumes/MountTable.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace hv::APFSContainer {

namespace {

// Referenced bytes of the subvolume's level-0 qgroup: what a scan of the subvolume would find, shared
// extents included. Absent while quotas are off or the kernel marks the figures inconsistent.
std::optional<uint64_t> qgroupBytes(const fs::path& qgroups, uint64_t subvolumeId) {
    // A missing "inconsistent" file counts as consistent; any nonzero value drops the figure, so
    // the caller stores 0.
    if (SmallFile::readNumber(qgroups / "inconsistent").value_or(0) != 0) return std::nullopt;
    return SmallFile::readNumber(qgroups / ("0_" + std::to_string(subvolumeId)) / "referenced");
}

} // namespace

std::optional<std::string> btrfsUuid(const std::string& source, const SystemRoots& roots) {
    const auto device = BlockDevice::kernelNameOfSource(roots, source);
    if (!device) return std::nullopt;
    std::error_code ec;
    // Each folder under fs/btrfs is one file system named by its UUID and lists its member devices
    // under devices/; an unreadable folder ends the loop with nothing found.
    for (const auto& entry : fs::directory_iterator(fs::path(roots.sys) / "fs/btrfs", ec)) {
        std::error_code probe;
        if (fs::exists(entry.path() / "devices" / *device, probe)) return entry.path().filename().string();
    }
    return std::nullopt;
}

std::vector<APFSVolume> volumesOfMount(const std::vector<MountEntry>& table, uint64_t mountId,
                                       const SystemRoots& roots) {
    const std::vector<MountEntry> shown = MountTable::visible(table);
    const MountEntry* holder = nullptr;
    for (const MountEntry& e : shown)
        if (e.mountId == mountId) holder = &e;
    if (!holder || holder->fsType != "btrfs") return {};

    // Every mount of one btrfs file system shares its superblock's device number.
    struct Found {
        std::string path;
        std::string mountPoint;
    };
    std::map<uint64_t, Found> subvolumes;
    for (const MountEntry& e : shown) {
        if (e.fsType != "btrfs" || e.major != holder->major || e.minor != holder->minor) continue;
        const std::string subvol = e.superOption("subvol");
        const auto subvolumeId = Decimal::parse<uint64_t>(e.superOption("subvolid"));
        if (subvol.empty() || !subvolumeId) continue;
        const uint64_t id = *subvolumeId;
        if (e.root != subvol) continue; // a bind mount of a folder inside the subvolume
        // Keying by id orders the result by subvolume id, and a later mount of the same subvolume
        // replaces an earlier one, so its last listed mount point is kept.
        subvolumes[id] = {subvol, e.mountPoint};
    }

    const auto uuid = btrfsUuid(holder->source, roots);
    std::vector<APFSVolume> volumes;
    for (const auto& [id, found] : subvolumes) {
        APFSVolume v;
        v.bsdName = std::to_string(id);
        // Leading slashes are stripped, so subvol=/@home gives "@home"; subvol=/ leaves nothing,
        // so the name falls back to the id.
        const size_t start = found.path.find_first_not_of('/');
        v.name = start == std::string::npos ? v.bsdName : found.path.substr(start);
        if (uuid)
            v.bytesInUse = qgroupBytes(fs::path(roots.sys) / "fs/btrfs" / *uuid / "qgroups", id).value_or(0);
        v.mountPoint = found.mountPoint;
        volumes.push_back(std::move(v));
    }
    return volumes;
}

std::vector<APFSVolume> volumes(const std::string& sharingContainerWith, const SystemRoots& roots) {
    const auto mountId = MountTable::mountIdOf(sharingContainerWith);
    if (!mountId) return {};
    const auto table = MountTable::read(roots.mountInfo);
    if (!table) return {};
    return volumesOfMount(*table, *mountId, roots);
}

std::vector<APFSVolume> volumes(const std::string& sharingContainerWith) {
    return volumes(sharingContainerWith, SystemRoots{});
}

} // namespace hv::APFSContainer
