#include "scan/ScanOptions.h"

#include <algorithm>
#include <unistd.h>

namespace hv {

ScanOptions::ScanOptions(int64_t workerCount, int64_t bufferSize, bool crossMountPoints,
                         std::map<std::string, uint64_t> fixedSizeMountPoints, bool startupDisk)
    : m_workerCount(int(std::clamp<int64_t>(workerCount, 1, maxWorkerCount))),
      m_bufferSize(size_t(std::max<int64_t>(bufferSize, int64_t(minBufferSize)))),
      m_crossMountPoints(crossMountPoints), m_fixedSizeMountPoints(std::move(fixedSizeMountPoints)),
      m_startupDisk(startupDisk) {}

int ScanOptions::defaultWorkerCount(int processors) {
    if (processors < 6) return 4;
    return std::min(processors * 2 / 3, 12);
}

int ScanOptions::onlineProcessors() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(std::min<long>(online, 4096)) : 1;
}

int ScanOptions::defaultWorkerCount() {
    return defaultWorkerCount(onlineProcessors());
}

} // namespace hv
