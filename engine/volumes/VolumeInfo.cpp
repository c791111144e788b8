/*
 * Derives usage figures, a one-line descriptor and a worker-count hint from a volume snapshot, and
 * hashes all the fields that the defaulted equality compares, so equal values hash equal.
 */
#include "volumes/VolumeInfo.h"

#include "scan/ScanOptions.h"

#include <algorithm>

namespace hv {

int64_t VolumeInfo::usedBytes() const {
    // Capacities may come from restored data: avoid signed overflow on extreme values.
    int64_t used = 0;
    // On overflow the result clamps: a total of INT64_MAX with an available value of -1 gives
    // INT64_MAX, and a negative total gives 0.
    if (__builtin_sub_overflow(totalCapacity, availableCapacity, &used))
        return totalCapacity > 0 ? INT64_MAX : 0;
    return std::max<int64_t>(used, 0);
}

int64_t VolumeInfo::freeBytes() const {
    return std::max(availableCapacity, importantAvailableCapacity);
}

double VolumeInfo::usedFraction() const {
    if (totalCapacity <= 0) return 0.0;
    return (double(totalCapacity) - double(freeBytes())) / double(totalCapacity);
}

std::string VolumeInfo::descriptor() const {
    std::string out;
    if (isEncrypted) out = "encrypted";
    const bool removableMedium = kind == VolumeKind::diskImage || kind == VolumeKind::dvd ||
                                 kind == VolumeKind::cd || kind == VolumeKind::bluRay;
    // "read-only" is not shown for the root or for disk images and optical media; an encrypted
    // read-only USB volume reads "encrypted read-only USB disk".
    if (isReadOnly && !isRoot && !removableMedium) out += out.empty() ? "read-only" : " read-only";
    if (!out.empty()) out += ' ';
    return out + kind.label();
}

int VolumeInfo::recommendedWorkerCount(int processors) const {
    // Network kinds and rotational media get 4 workers and optical media get 2; an unknown medium
    // falls through to the processor-based default.
    if (kind.isNetwork()) return 4;
    if (isSolidState.has_value() && !*isSolidState) return 4;
    if (kind == VolumeKind::dvd || kind == VolumeKind::cd || kind == VolumeKind::bluRay) return 2;
    return ScanOptions::defaultWorkerCount(processors);
}

int VolumeInfo::recommendedWorkerCount() const {
    return recommendedWorkerCount(ScanOptions::onlineProcessors());
}

} // namespace hv

namespace {
// Mixes value into seed using shifts and a fixed constant; the order of calls changes the result.
void combine(size_t& seed, size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
} // namespace

size_t std::hash<hv::VolumeInfo>::operator()(const hv::VolumeInfo& v) const noexcept {
    size_t h = 0;
    const std::hash<std::string> str;
    combine(h, str(v.url));
    combine(h, str(v.path));
    combine(h, str(v.name));
    combine(h, std::hash<int64_t>{}(v.totalCapacity));
    combine(h, std::hash<int64_t>{}(v.availableCapacity));
    combine(h, std::hash<int64_t>{}(v.importantAvailableCapacity));
    combine(h, v.isRoot);
    combine(h, v.isEncrypted);
    combine(h, v.isReadOnly);
    combine(h, v.isLocal);
    combine(h, v.isInternal);
    combine(h, v.isEjectable);
    combine(h, std::hash<hv::VolumeKind>{}(v.kind));
    // Maps absent, false and true to 0, 1 and 2, so all three hash differently.
    combine(h, v.isSolidState.has_value() ? (*v.isSolidState ? 2 : 1) : 0);
    return h;
}
