/*
 * Builds volume values for tests.
 */
#include "FakeVolumeList.h"

namespace hvtest {

hv::VolumeInfo FakeVolumeList::volume(const std::string& path, const std::string& name, int64_t total,
                                      int64_t available) {
    hv::VolumeInfo v;
    v.path = path;
    v.url = "file://" + path;
    v.name = name;
    // Only the mount point "/" is the root and the startup disk; every other path is a local disk.
    v.isRoot = path == "/";
    v.kind = v.isRoot ? hv::VolumeKind::startupDisk : hv::VolumeKind::localDisk;
    v.totalCapacity = total;
    v.availableCapacity = available;
    v.importantAvailableCapacity = available;
    return v;
}

} // namespace hvtest
