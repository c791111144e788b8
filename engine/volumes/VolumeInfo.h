#pragma once

#include "volumes/VolumeKind.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace hv {

/// A snapshot of one mounted volume: identity, capacities, flags, kind and medium. A plain value; later
/// changes of the volume are seen only by a new catalogue call.
struct VolumeInfo {
    /// The mount point as a file URL ("file:///media/a%20b"), for callers that want a URL.
    std::string url;
    /// The mount point (raw bytes); also the identity of the value.
    std::string path;
    /// The file-system label, else the last component of the mount point.
    std::string name;
    /// Bytes in use plus bytes available to unprivileged users (df's total); 0 when unknown.
    int64_t totalCapacity = 0;
    /// Bytes available to unprivileged users; 0 when unknown.
    int64_t availableCapacity = 0;
    /// Free bytes for important use; Linux has no purgeable space, so this is `availableCapacity`.
    int64_t importantAvailableCapacity = 0;
    bool isRoot = false;
    bool isEncrypted = false;
    bool isReadOnly = false;
    bool isLocal = true;
    bool isInternal = false;
    bool isEjectable = false;
    VolumeKind kind;
    /// true: solid state; false: another medium (rotational); absent: unknown.
    std::optional<bool> isSolidState;

    [[nodiscard]] const std::string& id() const { return path; }
    /// total minus available, floored at 0.
    [[nodiscard]] int64_t usedBytes() const;
    /// The larger of the two available figures.
    [[nodiscard]] int64_t freeBytes() const;
    /// (total - free) / total; 0 for a total of 0 or less.
    [[nodiscard]] double usedFraction() const;
    /// One line such as "encrypted read-only USB disk" (English; the app localizes its own).
    [[nodiscard]] std::string descriptor() const;
    /// Scan workers that suit the medium, for this machine's number of online processors.
    [[nodiscard]] int recommendedWorkerCount() const;
    /// The same for a machine with `processors` online processors.
    [[nodiscard]] int recommendedWorkerCount(int processors) const;

    friend bool operator==(const VolumeInfo&, const VolumeInfo&) = default;
};

} // namespace hv

template <>
struct std::hash<hv::VolumeInfo> {
    size_t operator()(const hv::VolumeInfo& info) const noexcept;
};
