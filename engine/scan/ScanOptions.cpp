/*
 * Builds ScanOptions from Settings by clamping the worker count and buffer size, and derives the
 * default worker count from the processors online.
 */
#include "scan/ScanOptions.h"

#include <algorithm>
#include <unistd.h>

namespace hv {

ScanOptions::ScanOptions() : ScanOptions(Settings{}) {}

ScanOptions::ScanOptions(Settings settings)
    : m_workerCount(int(std::clamp<int64_t>(settings.workerCount, 1, maxWorkerCount))),
      m_bufferSize(size_t(std::max<int64_t>(settings.bufferSize, int64_t(minBufferSize)))),
      m_crossMountPoints(settings.crossMountPoints),
      m_fixedSizeMountPoints(std::move(settings.fixedSizeMountPoints)), m_startupDisk(settings.startupDisk),
      m_beforeListing(std::move(settings.beforeListing)) {}

int ScanOptions::defaultWorkerCount(int processors) {
    if (processors < 6) return 4;
    // Five processors give 4 workers, nine give 9 * 2 / 3 = 6, and twenty give 13, capped to 12.
    return std::min(processors * 2 / 3, 12);
}

int ScanOptions::onlineProcessors() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // A failed or zero sysconf reading counts as one processor, and the result is capped at 4,096.
    return online > 0 ? int(std::min<long>(online, 4096)) : 1;
}

int ScanOptions::defaultWorkerCount() {
    return defaultWorkerCount(onlineProcessors());
}

} // namespace hv
