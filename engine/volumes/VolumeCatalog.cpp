/*
 * Turns the process's mount table into a sorted list of volume values and finds the volume that
 * holds a given path. Both entry points read the table, reduce it with volumeMounts to one entry
 * per volume, and build each value with makeInfo, which joins block-device facts, disk labels, a
 * capacity figure and a Time Machine folder check, then lets classify pick the kind. Capacities
 * come from statvfs, called directly for disk mounts and through TimedCall for network and FUSE
 * mounts, which may not answer. mountedVolumes starts all such probes before waiting on any, so
 * one deadline covers them all.
 */
#include "volumes/VolumeCatalog.h"

#include "volumes/BlockDevice.h"
#include "volumes/DiskLabels.h"
#include "volumes/MountTable.h"
#include "volumes/TimedCall.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cwctype>
#include <memory>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <tuple>

namespace hv::VolumeCatalog {

namespace {

// The most time either entry point spends waiting on capacity probes; in mountedVolumes it bounds
// the wait for all probes together, not for each one.
constexpr auto capacityWait = std::chrono::milliseconds(1500);

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// Only ASCII letters are folded, so "Apple Disk Image" matches the needle "disk image", while case
// differences outside ASCII still count as different.
bool containsIgnoringCase(const std::string& haystack, std::string_view needle) {
    const auto lowered = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return s;
    };
    return contains(lowered(haystack), lowered(std::string(needle)));
}

// Lower-cases code points with the current locale's towlower; bytes that are not UTF-8 stay as they are.
std::string lowercased(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte sets the sequence length (0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
        // 11110xxx is 4); a continuation byte or a byte from 0xF8 upward gets 0 and counts as
        // invalid.
        size_t length = b < 0x80             ? 1
                        : (b & 0xE0) == 0xC0 ? 2
                        : (b & 0xF0) == 0xE0 ? 3
                        : (b & 0xF8) == 0xF0 ? 4
                                             : 0;
        // Keeps only the payload bits of the lead byte; each continuation byte then adds six more
        // bits.
        char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        // A sequence cut off by the end of the string is invalid.
        bool valid = length != 0 && i + length <= s.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // The smallest code point allowed for each length rejects overlong forms; for example C0
        // 80 decodes to 0, which is below 0x80, so both bytes are copied unchanged.
        static constexpr std::array<char32_t, 5> minimum{0, 0, 0x80, 0x800, 0x10000};
        // On bad input only the lead byte is copied and scanning goes on at the next byte, so a
        // broken sequence cannot swallow valid characters that follow it.
        if (!valid || cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(s[i]);
            ++i;
            continue;
        }
        // towlower depends on the locale set through setlocale; its result is re-encoded in the
        // shortest form.
        const auto lower = char32_t(std::towlower(wint_t(cp)));
        if (lower < 0x80) {
            out.push_back(char(lower));
        } else if (lower < 0x800) {
            out.push_back(char(0xC0 | (lower >> 6)));
            out.push_back(char(0x80 | (lower & 0x3F)));
        } else if (lower < 0x10000) {
            out.push_back(char(0xE0 | (lower >> 12)));
            out.push_back(char(0x80 | ((lower >> 6) & 0x3F)));
            out.push_back(char(0x80 | (lower & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (lower >> 18)));
            out.push_back(char(0x80 | ((lower >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((lower >> 6) & 0x3F)));
            out.push_back(char(0x80 | (lower & 0x3F)));
        }
        i += length;
    }
    return out;
}

// Matches the kernel type name exactly; these types hold no files of a disk or a network share.
bool isPseudoFileSystem(const MountEntry& e) {
    static const std::set<std::string, std::less<>> pseudo{
        "proc",       "sysfs",         "devtmpfs",   "devpts",    "tmpfs",  "ramfs",           "cgroup",
        "cgroup2",    "securityfs",    "pstore",     "efivarfs",  "bpf",    "debugfs",         "tracefs",
        "configfs",   "fusectl",       "mqueue",     "hugetlbfs", "autofs", "binfmt_misc",     "rpc_pipefs",
        "nsfs",       "overlay",       "aufs",       "selinuxfs", "nfsd",   "fuse.gvfsd-fuse", "fuse.portal",
        "fuse.lxcfs", "fuse.snapfuse", "squashfuse", "none"};
    if (pseudo.count(e.fsType)) return true;
    // Snap packages are squashfs images mounted one per revision.
    if (e.fsType == "squashfs" &&
        (e.mountPoint.rfind("/snap/", 0) == 0 || e.mountPoint.rfind("/var/lib/snapd/", 0) == 0))
        return true;
    return false;
}

// True when ancestor is "/", is equal to root, or is a prefix of root followed by '/'; "/home" is
// an ancestor of "/home/a" but not of "/homes".
bool isAncestorRoot(const std::string& ancestor, const std::string& root) {
    if (ancestor == "/" || ancestor == root) return true;
    return root.size() > ancestor.size() && root.compare(0, ancestor.size(), ancestor) == 0 &&
           root[ancestor.size()] == '/';
}

// A mount shows a folder of its file system instead of the whole; for btrfs a subvolume is a volume.
bool showsPartOfFileSystem(const MountEntry& e) {
    if (e.root == "/") return false;
    // A mount of a whole btrfs subvolume has its root equal to the subvol option (root "/@home"
    // with subvol=/@home); a folder inside a subvolume does not match.
    if (e.fsType == "btrfs" && e.root == e.superOption("subvol")) return false;
    return true;
}

bool holdsDiskFileSystem(const MountEntry& e) {
    // A zfs mount counts even when it has a device major of 0 and a source outside /dev.
    return e.major != 0 || e.source.rfind("/dev/", 0) == 0 || e.fsType == "zfs";
}

// Network and FUSE file systems are served by something that may stop answering.
bool mayHang(const MountEntry& e) {
    return isNetworkFileSystem(e.fsType) || e.fsType.rfind("fuse", 0) == 0;
}

bool coversRoot(const std::vector<MountEntry>& table) {
    return std::any_of(table.begin(), table.end(), [](const MountEntry& e) { return e.mountPoint == "/"; });
}

// "/" where no mount of the table covers it (some containers and chroots): it still holds the files, and
// statvfs still sizes it, as df shows it.
MountEntry unlistedRoot() {
    // Every field not set here keeps MountEntry's default, so the entry has no device numbers and
    // makeInfo finds no block device for it.
    MountEntry e;
    e.root = "/";
    e.mountPoint = "/";
    return e;
}

std::optional<Capacities> readCapacities(const std::string& path) {
    struct statvfs s {};
    // A failed statvfs, for example on a missing mount point, gives no capacities, not zeros.
    if (statvfs(path.c_str(), &s) != 0) return std::nullopt;
    return capacitiesFrom(s);
}

std::unique_ptr<TimedCall<std::optional<Capacities>>> startCapacityProbe(const std::string& path) {
    // The key is "statvfs:" plus the path, so while an earlier probe of the same mount is still
    // stuck, no second thread starts for it. The lambda owns its copy of the path because the
    // thread may outlive this call.
    return std::make_unique<TimedCall<std::optional<Capacities>>>("statvfs:" + path,
                                                                  [path] { return readCapacities(path); });
}

int64_t saturatedProduct(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    // An overflow, or a product above INT64_MAX, saturates: 2^40 blocks of 2^24 bytes would be
    // 2^64, so the result is INT64_MAX.
    if (__builtin_mul_overflow(a, b, &product) || product > uint64_t(INT64_MAX)) return INT64_MAX;
    return int64_t(product);
}

} // namespace

std::string fileUrl(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            url.push_back(ch);
        } else {
            url.push_back('%');
            // High nibble first, then low nibble, in upper-case hex: a space (0x20) becomes "%20".
            url.push_back(hex[c >> 4]);
            url.push_back(hex[c & 15]);
        }
    }
    return url;
}

VolumeKind classify(bool isRoot, bool isLocal, const DeviceDescription& d) {
    if (isRoot) return VolumeKind::startupDisk;
    std::string fs = d.fileSystemType;
    // An explicit volume kind overrides the file-system type and is ASCII lower-cased, so "SMBFS"
    // still matches smbfs.
    if (d.volumeKind) {
        fs = *d.volumeKind;
        for (char& c : fs)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    // Share types are tested before isLocal, so a known share gets its own kind; any other
    // non-local type becomes networkDisk.
    if (fs == "smbfs" || fs == "cifs") return VolumeKind::smbShare;
    if (fs == "afpfs") return VolumeKind::appleShare;
    if (fs == "nfs") return VolumeKind::nfsShare;
    if (fs == "webdav") return VolumeKind::webDAVShare;
    if (!isLocal) return VolumeKind::networkDisk;
    if (containsIgnoringCase(d.model, "Disk Image") || d.protocol == "Virtual Interface")
        return VolumeKind::diskImage;
    // Tests run in order and the first match wins, so media text that names both BD and DVD gives
    // bluRay.
    if (contains(d.media, "BD")) return VolumeKind::bluRay;
    if (contains(d.media, "DVD")) return VolumeKind::dvd;
    if (contains(d.media, "CD")) return VolumeKind::cd;
    // A Backups.backupdb folder takes precedence over the file-system type and the bus.
    if (d.hasBackupsFolder) return VolumeKind::timeMachine;
    const bool fat = fs == "msdos" || fs == "exfat";
    if (fs == "ntfs") return VolumeKind::ntfsDisk;
    // FAT on USB gives fatDisk and anything else on USB gives usbDisk; FAT on any other bus is
    // caught after the bus tests.
    if (d.protocol == "USB") return fat ? VolumeKind::fatDisk : VolumeKind::usbDisk;
    if (d.protocol == "Thunderbolt") return VolumeKind::thunderboltDisk;
    if (d.protocol == "FireWire") return VolumeKind::fireWireDisk;
    if (d.protocol == "Secure Digital") return VolumeKind::sdCard;
    if (fat) return VolumeKind::fatDisk;
    return VolumeKind::localDisk;
}

bool ordered(const VolumeInfo& a, const VolumeInfo& b) {
    if (a.isRoot != b.isRoot) return a.isRoot;
    // Both names are lower-cased again on every comparison; names that compare equal leave the
    // order to stable_sort, which keeps table order.
    return lowercased(a.name) < lowercased(b.name);
}

void sortVolumes(std::vector<VolumeInfo>& volumes) {
    std::stable_sort(volumes.begin(), volumes.end(), ordered);
}

std::string normalizedFileSystemType(const std::string& t) {
    // Exact lookup; a name that is missing is returned unchanged, so "ext4" stays "ext4" and
    // "vfat" becomes "msdos".
    static const std::map<std::string, std::string, std::less<>> names{
        {"nfs4", "nfs"},           {"smb3", "smbfs"},       {"fuse.afpfs", "afpfs"}, {"davfs", "webdav"},
        {"fuse.davfs2", "webdav"}, {"vfat", "msdos"},       {"fat", "msdos"},        {"fuse.exfat", "exfat"},
        {"ntfs3", "ntfs"},         {"fuse.ntfs-3g", "ntfs"}};
    const auto it = names.find(t);
    return it == names.end() ? t : it->second;
}

bool isNetworkFileSystem(const std::string& t) {
    // Lists both the raw kernel names and the normalized names, so either form is recognised.
    static const std::set<std::string, std::less<>> network{
        "nfs",        "nfs4",        "cifs",      "smb3",           "smbfs",      "afpfs",
        "fuse.afpfs", "webdav",      "davfs",     "fuse.davfs2",    "fuse.sshfs", "sshfs",
        "ceph",       "fuse.ceph",   "glusterfs", "fuse.glusterfs", "afs",        "ncpfs",
        "lustre",     "fuse.rclone", "fuse.s3fs", "fuse.curlftpfs"};
    return network.count(t) != 0;
}

std::vector<MountEntry> volumeMounts(const std::vector<MountEntry>& table) {
    // After visible, each mount point appears once, with only its topmost entry.
    const std::vector<MountEntry> shown = MountTable::visible(table);
    const auto rootEntry =
        std::find_if(shown.rbegin(), shown.rend(), [](const MountEntry& e) { return e.mountPoint == "/"; });

    // A second mount of a file system (same superblock, same folder) is a bind mount of the first.
    std::set<std::tuple<unsigned, unsigned, std::string>> seen;
    std::set<std::pair<unsigned, unsigned>> seenNetwork;
    // Seeding the root's device and folder drops later mounts that repeat the root file system,
    // such as a bind mount of "/".
    if (rootEntry != shown.rend()) {
        seen.emplace(rootEntry->major, rootEntry->minor, rootEntry->root);
        seenNetwork.emplace(rootEntry->major, rootEntry->minor);
    }
    std::vector<MountEntry> volumes;
    // With no "/" entry, a synthetic root goes first, and volume() depends on that position.
    if (rootEntry == shown.rend()) volumes.push_back(unlistedRoot());
    for (const MountEntry& e : shown) {
        // The root entry is kept whatever its type, so a tmpfs or overlay root still appears.
        if (rootEntry != shown.rend() && e.mountId == rootEntry->mountId) {
            volumes.push_back(e);
            continue;
        }
        if (isPseudoFileSystem(e)) continue;
        // Network mounts are deduplicated by device numbers alone, so two sub-folders of one
        // export count as a single volume.
        if (isNetworkFileSystem(e.fsType)) {
            // Network mounts may show a sub-folder of an export; binds of them share the device number.
            if (seenNetwork.emplace(e.major, e.minor).second) volumes.push_back(e);
            continue;
        }
        if (!holdsDiskFileSystem(e) || showsPartOfFileSystem(e)) continue;
        // Two whole-disk mounts of the same file system (same major, minor and root "/") keep only
        // the first in table order.
        if (seen.emplace(e.major, e.minor, e.root).second) volumes.push_back(e);
    }
    return volumes;
}

Capacities capacitiesFrom(const struct statvfs& s) {
    // When f_frsize is 0, f_bsize is used instead.
    const uint64_t fragment = s.f_frsize ? s.f_frsize : s.f_bsize;
    // If f_bfree is greater than f_blocks, used is 0 rather than a wrapped-around value.
    const uint64_t usedBlocks = s.f_blocks > s.f_bfree ? s.f_blocks - s.f_bfree : 0;
    Capacities c;
    const int64_t used = saturatedProduct(usedBlocks, fragment);
    c.available = saturatedProduct(s.f_bavail, fragment);
    // Example: f_blocks 1000, f_bfree 300, f_bavail 250, fragment 4096 give used 2,867,200,
    // available 1,024,000 and total 3,891,200; the 50 reserved blocks count in neither figure.
    if (__builtin_add_overflow(used, c.available, &c.total)) c.total = INT64_MAX;
    return c;
}

VolumeInfo makeInfo(const MountEntry& mount, const SystemRoots& roots,
                    const std::map<std::string, std::string>& labels,
                    const std::optional<Capacities>& capacities) {
    VolumeInfo v;
    v.path = mount.mountPoint;
    v.url = fileUrl(mount.mountPoint);
    v.isRoot = mount.mountPoint == "/";
    // Locality is judged on the raw kernel type, before normalization.
    v.isLocal = !isNetworkFileSystem(mount.fsType);
    v.isReadOnly = mount.hasOption("ro");
    if (capacities) {
        v.totalCapacity = capacities->total;
        v.availableCapacity = capacities->available;
        v.importantAvailableCapacity = capacities->available;
    }

    std::optional<BlockDevice> device;
    // Device facts are looked up only for local mounts; network volumes keep the default flags.
    if (v.isLocal) {
        if (mount.major != 0) {
            device = BlockDevice::describe(roots, mount.major, mount.minor);
        } else if (const auto name = BlockDevice::kernelNameOfSource(roots, mount.source)) {
            // btrfs and FUSE block file systems report an anonymous device number; their source names the
            // disk.
            if (const auto numbers = BlockDevice::numbersOf(roots, *name))
                device = BlockDevice::describe(roots, numbers->first, numbers->second);
        }
    }

    const size_t slash = mount.mountPoint.find_last_of('/');
    // The name is the last path component, so "/media/usb" gives "usb".
    v.name = v.isRoot ? "/" : mount.mountPoint.substr(slash + 1);
    // A label names the whole file system, so it names only mounts that show the whole of it (or "/").
    if (device && (mount.root == "/" || v.isRoot))
        if (const auto label = labels.find(device->topName); label != labels.end() && !label->second.empty())
            v.name = label->second;

    DeviceDescription d;
    d.fileSystemType = normalizedFileSystemType(mount.fsType);
    if (device) {
        v.isEncrypted = device->isEncrypted;
        v.isSolidState = device->isSolidState;
        v.isEjectable = device->isRemovable || device->isUsb || device->isSdCard || device->isOptical ||
                        device->isDiskImage;
        // Set only when a device was found; without one, isInternal and isEjectable both stay
        // false.
        v.isInternal = !v.isEjectable;
        d.model = device->model;
        d.media = device->media;
        // A disk image wins over USB, and USB wins over an SD card.
        d.protocol = device->isDiskImage ? "Virtual Interface"
                     : device->isUsb     ? "USB"
                     : device->isSdCard  ? "Secure Digital"
                                         : "";
    }
    // The folder check is skipped for the root and for mounts that may hang, since lstat could
    // block on them. Because lstat is used, a symbolic link with that name also counts.
    if (v.isLocal && !v.isRoot && !mayHang(mount)) {
        struct stat st {};
        const std::string probe = (mount.mountPoint == "/" ? "" : mount.mountPoint) + "/Backups.backupdb";
        d.hasBackupsFolder = lstat(probe.c_str(), &st) == 0;
    }
    v.kind = classify(v.isRoot, v.isLocal, d);
    return v;
}

std::vector<VolumeInfo> mountedVolumes(const SystemRoots& roots) {
    const auto table = MountTable::read(roots.mountInfo);
    // An unreadable mount table gives an empty list.
    if (!table) return {};
    const std::vector<MountEntry> mounts = volumeMounts(*table);
    const auto labels = DiskLabels::read(roots);

    // Start every probe that may hang before waiting for any, so that the wait is shared.
    std::vector<std::unique_ptr<TimedCall<std::optional<Capacities>>>> probes(mounts.size());
    for (size_t i = 0; i < mounts.size(); ++i)
        if (mayHang(mounts[i])) probes[i] = startCapacityProbe(mounts[i].mountPoint);
    // The deadline is set only after every probe has started, so each get below waits until the
    // same instant.
    const auto deadline = std::chrono::steady_clock::now() + capacityWait;

    std::vector<VolumeInfo> volumes;
    volumes.reserve(mounts.size());
    for (size_t i = 0; i < mounts.size(); ++i) {
        // value_or(nullopt) flattens the two layers of optional, so a timeout, a probe that never
        // started (its key busy or the limit reached) and a failed statvfs all give no capacities.
        const auto capacities = probes[i] ? probes[i]->get(deadline).value_or(std::nullopt)
                                          : readCapacities(mounts[i].mountPoint);
        volumes.push_back(makeInfo(mounts[i], roots, labels, capacities));
    }
    sortVolumes(volumes);
    return volumes;
}

std::vector<VolumeInfo> mountedVolumes() {
    return mountedVolumes(SystemRoots{});
}

std::optional<VolumeInfo> volume(const std::string& containing, const SystemRoots& roots) {
    // No mount id means the path could not be reached in time or the kernel does not report mount
    // ids.
    const auto mountId = MountTable::mountIdOf(containing);
    if (!mountId) return std::nullopt;
    const auto table = MountTable::read(roots.mountInfo);
    if (!table) return std::nullopt;
    // The path's mount is searched in the full table, because it may be a mount that volumeMounts
    // leaves out.
    const auto holder = std::find_if(table->begin(), table->end(),
                                     [&](const MountEntry& e) { return e.mountId == *mountId; });
    const std::vector<MountEntry> mounts = volumeMounts(*table);
    if (holder == table->end()) {
        // Without a mount for "/", the mount holding the path lies outside this view: the root's own.
        if (coversRoot(*table)) return std::nullopt;
        return makeInfo(mounts.front(), roots, DiskLabels::read(roots), readCapacities("/"));
    }

    const MountEntry* target = nullptr;
    for (const MountEntry& e : mounts)
        if (e.mountId == holder->mountId) target = &e;
    if (!target) {
        // A bind mount shows a folder of a volume's file system: the volume whose folder holds it.
        for (const MountEntry& e : mounts)
            if (e.major == holder->major && e.minor == holder->minor &&
                isAncestorRoot(e.root, holder->root) && (!target || e.root.size() > target->root.size()))
                target = &e;
    }
    if (!target) return std::nullopt;

    std::optional<Capacities> capacities;
    // If an earlier probe of this mount is still running, no new one starts and the capacities
    // stay absent.
    if (mayHang(*target))
        capacities = startCapacityProbe(target->mountPoint)
                         ->get(std::chrono::steady_clock::now() + capacityWait)
                         .value_or(std::nullopt);
    else
        capacities = readCapacities(target->mountPoint);
    return makeInfo(*target, roots, DiskLabels::read(roots), capacities);
}

std::optional<VolumeInfo> volume(const std::string& containing) {
    return volume(containing, SystemRoots{});
}

} // namespace hv::VolumeCatalog
