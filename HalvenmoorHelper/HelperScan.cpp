#include "HelperScan.h"

// Provisional until the scanner and the archive writer are merged.
namespace hv::HelperScan {

bool isStartupDisk(std::string_view path) {
    constexpr std::string_view dataRoot = "/System/Volumes/Data";
    return path == "/" || path == dataRoot ||
           (path.size() > dataRoot.size() && path.starts_with(dataRoot) && path[dataRoot.size()] == '/');
}

std::vector<Result> scanAll(const std::vector<std::string>&, const std::map<std::string, uint64_t>&) {
    return {};
}

void writeArchive(const std::vector<Result>& results, const std::function<void(std::string_view)>& sink) {
    std::string header = "HVT1";
    const uint32_t count = uint32_t(results.size());
    header.append(reinterpret_cast<const char*>(&count), 4);
    sink(header);
}

} // namespace hv::HelperScan
