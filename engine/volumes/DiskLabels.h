#pragma once

#include "volumes/SystemRoots.h"

#include <map>
#include <string>

namespace hv::DiskLabels {

/// File-system labels from roots.dev + "/disk/by-label", keyed by the kernel name of the device each link
/// points to. udev's \xHH escapes in link names are decoded. An unreadable folder gives an empty map.
[[nodiscard]] std::map<std::string, std::string> read(const SystemRoots& roots);

} // namespace hv::DiskLabels
