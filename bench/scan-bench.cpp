// Scans one folder with DiskScanner and prints one line: entries, total bytes, wall time and peak memory.
// usage: scan-bench DIR [workers] [buffer-bytes]
// With HV_BENCH_WATCH set, the scan has each folder watched before listing it, as an app scan with live
// updates on does (the watches are held until the process ends).
#include "scan/DiskScanner.h"
#include "scan/FileWatcher.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan-bench DIR [workers] [buffer-bytes]\n");
        return 64;
    }
    const int workers = argc > 2 ? std::atoi(argv[2]) : hv::ScanOptions::defaultWorkerCount();
    const long buffer = argc > 3 ? std::atol(argv[3]) : long(hv::ScanOptions::defaultBufferSize);
    try {
        std::shared_ptr<hv::FileWatcher> watcher;
        if (std::getenv("HV_BENCH_WATCH")) {
            watcher = std::make_shared<hv::FileWatcher>(argv[1], std::chrono::milliseconds(1500),
                                                        [](std::vector<hv::FileWatcher::Change>) {});
            watcher->holdForScan();
        }
        const auto start = std::chrono::steady_clock::now();
        hv::DiskScanner scanner(
            argv[1],
            hv::ScanOptions({.workerCount = workers, .bufferSize = buffer, .listingObserver = watcher}));
        const auto tree = scanner.run();
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("entries=%u bytes=%llu wall_s=%.4f peak_rss_kib=%ld workers=%d restricted=%llu\n",
                    tree->descendantCount(tree->root()), (unsigned long long)tree->size(tree->root()),
                    wall.count(), usage.ru_maxrss, scanner.options().workerCount(),
                    (unsigned long long)scanner.progress().restrictedCount());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scan-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
