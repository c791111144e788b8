#pragma once

#include "scan/ScanOptions.h"
#include "volumes/ContainerAccounting.h"

#include <string>

namespace hv {

/// The options of an app scan of `sourceId`: `workerCount` clamped to 1...62, a 64 KiB buffer, mount
/// points not crossed, the accounting's fixed-size mount points and the start-up disk exactly for "/".
[[nodiscard]] ScanOptions scanSettings(const std::string& sourceId, int workerCount,
                                       const ContainerAccounting& accounting);

} // namespace hv
