#include "HelperScan.h"

#include "scan/DiskScanner.h"
#include "scan/Firmlinks.h"

#include <memory>
#include <utility>

namespace hv::HelperScan {

bool isStartupDisk(std::string_view path) {
    constexpr std::string_view dataRoot = Firmlinks::dataRoot;
    return path == "/" || path == dataRoot ||
           (path.size() > dataRoot.size() && path.starts_with(dataRoot) && path[dataRoot.size()] == '/');
}

ScanResults scanAll(const std::vector<std::string>& paths, const std::map<std::string, uint64_t>& fixed) {
    ScanResults results;
    for (const std::string& path : paths) {
        const ScanOptions options({.fixedSizeMountPoints = fixed, .startupDisk = isStartupDisk(path)});
        std::unique_ptr<FileTree> tree;
        try {
            DiskScanner scanner(path, options);
            tree = scanner.run();
        } catch (const std::exception&) {
            // A path that cannot be scanned only lowers the count on the success line; the app sees which
            // entries came back.
            continue;
        }
        // Outside the catch: running out of memory while keeping a result is the run's failure, not a path's.
        results.add(path, std::move(tree));
    }
    return results;
}

} // namespace hv::HelperScan
