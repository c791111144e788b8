#include "platform/linux/BtrfsSnapshotLister.h"

#include <algorithm>
#include <btrfsutil.h>
#include <cstdlib>
#include <linux/magic.h>
#include <memory>
#include <optional>
#include <sys/vfs.h>

namespace hv {

namespace {

struct IteratorDeleter {
    void operator()(btrfs_util_subvolume_iterator* iterator) const {
        btrfs_util_destroy_subvolume_iterator(iterator);
    }
};
using Iterator = std::unique_ptr<btrfs_util_subvolume_iterator, IteratorDeleter>;

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

constexpr uint64_t kFileSystemTree = 5; // the top of every btrfs file system (BTRFS_FS_TREE_OBJECTID)
constexpr uint64_t kReadOnly = 1;       // BTRFS_ROOT_SUBVOL_RDONLY among a subvolume's root flags

bool isBtrfs(const std::string& path) {
    struct statfs fs {};
    return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == BTRFS_SUPER_MAGIC;
}

bool isSnapshot(const struct btrfs_util_subvolume_info& info) {
    const bool hasParent = std::any_of(std::begin(info.parent_uuid), std::end(info.parent_uuid),
                                       [](uint8_t b) { return b != 0; });
    return (info.flags & kReadOnly) != 0 && hasParent;
}

// The snapshots among the subvolumes below `top` (0: below the subvolume at `path`), or none when the kernel
// refuses the listing from the start; an ordinary user asking for the whole file system is refused only at
// the first step, not when the iterator is made. A refusal later on ends the listing with what it found.
std::optional<std::vector<std::string>> snapshotsBelow(const std::string& path, uint64_t top) {
    btrfs_util_subvolume_iterator* raw = nullptr;
    if (btrfs_util_create_subvolume_iterator(path.c_str(), top, 0, &raw) != BTRFS_UTIL_OK)
        return std::nullopt;
    const Iterator iterator(raw);
    std::vector<std::string> names;
    for (bool first = true;; first = false) {
        char* rawName = nullptr;
        struct btrfs_util_subvolume_info info {};
        const btrfs_util_error error =
            btrfs_util_subvolume_iterator_next_info(iterator.get(), &rawName, &info);
        const std::unique_ptr<char, FreeDeleter> name(rawName);
        if (error == BTRFS_UTIL_ERROR_STOP_ITERATION) break;
        if (error != BTRFS_UTIL_OK) {
            if (first) return std::nullopt;
            break;
        }
        if (name && isSnapshot(info)) names.emplace_back(name.get());
    }
    return names;
}

} // namespace

std::vector<std::string> BtrfsSnapshotLister::listLocalSnapshots(const std::string& volumePath) {
    if (!isBtrfs(volumePath)) return {};
    // The whole file system needs the administrator's rights; without them, the subvolumes below the mounted
    // one (where snapper keeps its snapshots) as far as the kernel lets an ordinary user see.
    if (std::optional<std::vector<std::string>> names = snapshotsBelow(volumePath, kFileSystemTree))
        return std::move(*names);
    return snapshotsBelow(volumePath, 0).value_or(std::vector<std::string>{});
}

} // namespace hv
