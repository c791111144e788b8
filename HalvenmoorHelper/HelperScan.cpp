#include "HelperScan.h"

#include "scan/DiskScanner.h"
#include "scan/Firmlinks.h"
#include "archive/TreeArchive.h"

namespace hv::HelperScan {

bool isStartupDisk(std::string_view path) {
    constexpr std::string_view dataRoot = Firmlinks::dataRoot;
    return path == "/" || path == dataRoot ||
           (path.size() > dataRoot.size() && path.starts_with(dataRoot) && path[dataRoot.size()] == '/');
}

std::vector<Result> scanAll(const std::vector<std::string>& paths,
                            const std::map<std::string, uint64_t>& fixed) {
    std::vector<Result> results;
    for (const std::string& path : paths) {
        const ScanOptions options({.fixedSizeMountPoints = fixed, .startupDisk = isStartupDisk(path)});
        try {
            DiskScanner scanner(path, options);
            results.emplace_back(path, scanner.run());
        } catch (const std::exception&) {
            // A path that cannot be scanned only lowers the count on the success line; the app sees which
            // entries came back.
        }
    }
    return results;
}

void writeArchive(const std::vector<Result>& results, const std::function<void(std::string_view)>& sink) {
    std::vector<TreeArchive::Item> items;
    items.reserve(results.size());
    for (const auto& [path, tree] : results)
        items.push_back({path, tree.get()});
    TreeArchive::write(items, [&](std::span<const uint8_t> chunk) {
        sink(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
    });
}

} // namespace hv::HelperScan
