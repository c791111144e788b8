#pragma once

#include "ScanResults.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace hv::HelperScan {

/// Whether a requested path gets the startup disk's handling: "/", the data volume's root or anything below
/// it (wider than the app's own scans, because the helper rescans restricted folders below that root).
[[nodiscard]] bool isStartupDisk(std::string_view path);

/// Scans each path in turn (never two at once) with `fixed` as the fixed-size mount points; a path whose scan
/// fails is left out without a message. The results hold one entry per scanned path, in order; write them
/// with ScanResults::write.
[[nodiscard]] ScanResults scanAll(const std::vector<std::string>& paths,
                                  const std::map<std::string, uint64_t>& fixed);

} // namespace hv::HelperScan
