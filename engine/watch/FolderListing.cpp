/*
 * Reads one followed folder for a walk. It opens the folder from the descriptor it is given, or
 * again by its path below the root, and refuses it unless device and inode still match. On request
 * it compares the ctimes of the folder and its non-folder entries with a divide. It lists the
 * sub-folders on the root's file system that are no mount's root. Child descriptors are rationed
 * through a counter shared by all reads, and a child without one keeps the folder's descriptor
 * open so it can be opened by name later.
 */
#include "watch/FolderListing.h"
#include "base/WallTime.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace hv {

namespace {

UniqueFd openTarget(FolderListing::Target& target, const FolderListing::Rules& rules, int& error) {
    // A held descriptor is moved out and used as it is, with no inode check, since it is the
    // folder itself.
    if (target.fd.valid()) return std::move(target.fd);
    UniqueFd fd = FolderListing::reopen(rules.rootFd, target.relative, rules.device, target.inode);
    if (!fd.valid()) error = errno;
    return fd;
}

} // namespace

UniqueFd FolderListing::reopen(int rootFd, const std::string& relative, uint64_t device, uint64_t inode) {
    // No root was opened: reported as ESTALE, like a folder no longer at its path.
    if (rootFd < 0) {
        errno = ESTALE;
        return {};
    }
    UniqueFd fd(openat(rootFd, relative.empty() ? "." : relative.c_str(), openFlags));
    if (!fd.valid()) return {};
    struct stat st {};
    // Something else now standing at the path, such as a folder renamed over it, is refused rather
    // than listed.
    if (fstat(fd.get(), &st) != 0 || st.st_dev != device || st.st_ino != inode) {
        errno = ESTALE;
        return {};
    }
    return fd;
}

std::optional<uint64_t> FolderListing::ownFolder(const struct statx& sx, uint64_t device) {
    if (!S_ISDIR(sx.stx_mode) || makedev(sx.stx_dev_major, sx.stx_dev_minor) != device) return std::nullopt;
    // A folder of this file system bound elsewhere below the root has its device: the attribute tells it.
    if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return std::nullopt;
    return sx.stx_ino;
}

std::optional<uint64_t> FolderListing::ownFolder(int dirFd, const char* name, uint64_t device) {
    struct statx sx {};
    // An empty name makes statx describe dirFd itself; AT_NO_AUTOMOUNT keeps the look from
    // mounting anything.
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    if (statx(dirFd, name, flags, STATX_TYPE | STATX_INO, &sx) != 0) return std::nullopt;
    return ownFolder(sx, device);
}

bool FolderListing::changedSince(const struct statx& sx, std::chrono::system_clock::time_point since) {
    // A ctime the file system did not return counts as changed.
    return !(sx.stx_mask & STATX_CTIME) || !stampedBefore(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec, since);
}

FolderListing FolderListing::read(Target target, bool check, bool subfolders, const Rules& rules,
                                  std::atomic<int>& spareFds) {
    FolderListing listing;
    listing.folder = openTarget(target, rules, listing.error);
    if (!listing.folder.valid()) return listing;
    const int dirFd = listing.folder.get();
    // Without a divide there is nothing to compare with, so the check is off.
    check = check && rules.changedSince;
    if (check) {
        struct statx self {};
        listing.changed = statx(dirFd, "", AT_EMPTY_PATH, STATX_CTIME, &self) != 0 ||
                          changedSince(self, *rules.changedSince);
    }
    alignas(dirent64) char buffer[16 * 1024];
    for (;;) {
        const ssize_t size = getdents64(dirFd, buffer, sizeof buffer);
        // A failure before any entry leaves the folder unlisted, and changed when checked. A
        // failure after some entries ends the loop like the end of the folder and keeps what was
        // read.
        if (size < 0 && !listing.listed) {
            if (check) listing.changed = true;
            return listing;
        }
        if (size <= 0) break;
        listing.listed = true;
        for (ssize_t at = 0; at < size;) {
            const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
            at += e->d_reclen;
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            struct statx sx {};
            bool examined = false;
            // A sub-folder's own changes are its listing's, not this one's: its place here moves this
            // folder's ctime. Files are what this listing records.
            if (check && !listing.changed && e->d_type != DT_DIR) {
                // One that went meanwhile proves nothing either way: taken as changed.
                examined = statx(dirFd, e->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                                 STATX_TYPE | STATX_INO | STATX_CTIME, &sx) == 0;
                // Once changed is set, later entries are not examined again.
                listing.changed =
                    !examined || (!S_ISDIR(sx.stx_mode) && changedSince(sx, *rules.changedSince));
            }
            // DT_UNKNOWN comes from file systems that do not fill d_type, so such entries are
            // examined rather than skipped.
            if (!subfolders || (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN)) continue;
            // Looked at before it is opened: opening a mount point not yet mounted would mount it.
            if (!(examined ? ownFolder(sx, rules.device) : ownFolder(dirFd, e->d_name, rules.device)))
                continue;
            Child child{std::string(name), 0, {}};
            // fetch_sub returns the value before it. With 1 spare, the first child sees 1 and
            // keeps the descriptor (counter 0). The next sees 0, and its fetch_add brings the
            // counter back from -1 to 0.
            if (spareFds.fetch_sub(1, std::memory_order_relaxed) > 0) {
                child.fd.reset(openat(dirFd, e->d_name, openFlags));
                const std::optional<uint64_t> inode =
                    child.fd.valid() ? ownFolder(child.fd.get(), "", rules.device) : std::nullopt;
                // Checked again once open, because the entry may have been replaced since it was
                // examined; its descriptor is given back.
                if (!inode) {
                    spareFds.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                child.inode = *inode;
            } else {
                spareFds.fetch_add(1, std::memory_order_relaxed);
            }
            listing.children.push_back(std::move(child));
        }
    }
    // Kept only for what must be opened through it: a walk holds many listings at once.
    if (std::all_of(listing.children.begin(), listing.children.end(),
                    [](const Child& child) { return child.fd.valid(); }))
        listing.folder.reset();
    return listing;
}

} // namespace hv
