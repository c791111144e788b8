#include "model/ScanSettings.h"

#include <algorithm>

namespace hv {

ScanOptions scanSettings(const std::string& sourceId, int workerCount,
                         const ContainerAccounting& accounting) {
    return ScanOptions(std::clamp(workerCount, 1, ScanOptions::maxWorkerCount),
                       ScanOptions::defaultBufferSize, false, accounting.fixedSizeMountPoints,
                       sourceId == "/");
}

} // namespace hv
