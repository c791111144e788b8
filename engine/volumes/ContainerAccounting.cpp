/*
 * Splits a container's volumes, for one scan root, into mount points counted at a fixed size and
 * volumes counted beside the tree, and sums the latter.
 */
#include "volumes/ContainerAccounting.h"

#include <algorithm>

namespace hv {

ContainerAccounting::ContainerAccounting(std::string_view root, const std::vector<APFSVolume>& volumes) {
    for (const APFSVolume& v : volumes) {
        if (v.mountPoint && *v.mountPoint == root) continue;
        // These roles exclude a volume only when the root is "/"; under any other root such a
        // volume is sorted like the rest.
        if (root == "/") {
            const auto& r = v.roles;
            if (std::find(r.begin(), r.end(), "Data") != r.end() ||
                std::find(r.begin(), r.end(), "System") != r.end())
                continue;
        }
        if (v.mountPoint) {
            const std::string_view mount = *v.mountPoint;
            // The "/" after the root keeps /Volumes/Workshop out of /Volumes/Work.
            const bool inside =
                root == "/" || (mount.size() > root.size() && mount.substr(0, root.size()) == root &&
                                mount[root.size()] == '/');
            if (inside) {
                fixedSizeMountPoints[*v.mountPoint] = v.bytesInUse;
                continue;
            }
        }
        otherVolumes.push_back(v);
    }
}

const ContainerAccounting& ContainerAccounting::empty() {
    // The function-local static is built once and shared by every caller.
    static const ContainerAccounting none;
    return none;
}

uint64_t ContainerAccounting::otherVolumesBytes() const {
    uint64_t sum = 0;
    for (const APFSVolume& v : otherVolumes)
        if (__builtin_add_overflow(sum, v.bytesInUse, &sum)) return UINT64_MAX;
    return sum;
}

} // namespace hv
