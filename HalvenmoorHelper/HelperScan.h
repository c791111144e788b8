#pragma once

#include "tree/FileTree.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::HelperScan {

/// One scanned path and its tree, in the order of the paths file.
using Result = std::pair<std::string, std::unique_ptr<FileTree>>;

/// Whether a requested path gets the startup disk's handling: "/", the data volume's root or anything below
/// it (wider than the app's own scans, because the helper rescans restricted folders below that root).
[[nodiscard]] bool isStartupDisk(std::string_view path);

/// Scans each path in turn (never two at once) with `fixed` as the fixed-size mount points; a path whose scan
/// fails is left out without a message.
[[nodiscard]] std::vector<Result> scanAll(const std::vector<std::string>& paths,
                                          const std::map<std::string, uint64_t>& fixed);

/// Writes all results as one archive stream, chunk by chunk, into `sink`; whatever the sink throws ends the
/// write and is thrown on.
void writeArchive(const std::vector<Result>& results, const std::function<void(std::string_view)>& sink);

} // namespace hv::HelperScan
