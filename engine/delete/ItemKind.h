#pragma once

#include "tree/NodeFlags.h"

#include <cstdint>
#include <sys/stat.h>

namespace hv {

/// The kind an item to delete must still have. An inode number freed by a deletion is often given at once
/// to the next object made (a file removed and a link made in its place): the kind tells those apart.
enum class ItemKind : uint8_t { unknown, folder, symlink, other };

/// The kind of what a tree record with `flags` stands for.
[[nodiscard]] inline ItemKind kindOfRecord(NodeFlags flags) {
    if (flags.contains(NodeFlags::directory)) return ItemKind::folder;
    if (flags.contains(NodeFlags::symlink)) return ItemKind::symlink;
    return ItemKind::other;
}

/// The kind of an object of `mode` (a stat mode).
[[nodiscard]] inline ItemKind kindOfMode(uint32_t mode) {
    if (S_ISDIR(mode)) return ItemKind::folder;
    if (S_ISLNK(mode)) return ItemKind::symlink;
    return ItemKind::other;
}

/// Whether an object of `mode` is of `kind` (unknown: any).
[[nodiscard]] inline bool isOfKind(uint32_t mode, ItemKind kind) {
    return kind == ItemKind::unknown || kindOfMode(mode) == kind;
}

} // namespace hv
