/*
 * Builds the fixed options for an app scan; for example, a workerCount of 0 becomes 1, and only
 * the id "/" marks the start-up disk.
 */
#include "model/ScanSettings.h"

#include <algorithm>

namespace hv {

ScanOptions scanSettings(const std::string& sourceId, int workerCount,
                         const ContainerAccounting& accounting) {
    return ScanOptions({.workerCount = std::clamp(workerCount, 1, ScanOptions::maxWorkerCount),
                        .bufferSize = ScanOptions::defaultBufferSize,
                        .crossMountPoints = false,
                        .fixedSizeMountPoints = accounting.fixedSizeMountPoints,
                        .startupDisk = sourceId == "/"});
}

} // namespace hv
