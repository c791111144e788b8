// Scans one folder with DiskScanner and prints one line: entries, total bytes, wall time and peak memory.
// usage: scan-bench DIR [workers] [buffer-bytes]
// With HV_BENCH_WATCH set, the tree is then followed as with live updates on: a FileWatcher is started with
// the scan's start as its divide and the process ends at once (the watcher's walk runs beside the first
// chart, off its path). HV_BENCH_WATCH=wait also waits for that walk to end (every folder within the budget
// watched and checked) and prints how long it took after the scan as followed_s; HV_BENCH_WATCH=walk the same
// for a walk that only adds the watches, without the checks.
#include "delete/ObjectStamp.h"
#include "scan/DiskScanner.h"
#include "watch/FileWatcher.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/resource.h>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan-bench DIR [workers] [buffer-bytes]\n");
        return 64;
    }
    const int workers = argc > 2 ? std::atoi(argv[2]) : hv::ScanOptions::defaultWorkerCount();
    const long buffer = argc > 3 ? std::atol(argv[3]) : long(hv::ScanOptions::defaultBufferSize);
    const char* watch = std::getenv("HV_BENCH_WATCH");
    try {
        const auto start = std::chrono::steady_clock::now();
        const std::chrono::system_clock::time_point divide = hv::ObjectStamp::birthDivide();
        hv::DiskScanner scanner(argv[1], hv::ScanOptions({.workerCount = workers, .bufferSize = buffer}));
        const auto tree = scanner.run();
        const auto scanned = std::chrono::steady_clock::now();
        const std::chrono::duration<double> wall = scanned - start;
        std::optional<hv::FileWatcher> watcher;
        if (watch) {
            watcher.emplace(argv[1], std::chrono::milliseconds(1500),
                            [](std::vector<hv::FileWatcher::Change>) {});
            watcher->start(std::strcmp(watch, "walk") == 0
                               ? std::nullopt
                               : std::optional<std::chrono::system_clock::time_point>(divide));
        }
        double followed = 0;
        if (watch && (std::strcmp(watch, "wait") == 0 || std::strcmp(watch, "walk") == 0)) {
            while (!watcher->followsAll())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            followed = std::chrono::duration<double>(std::chrono::steady_clock::now() - scanned).count();
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("entries=%u bytes=%llu wall_s=%.4f peak_rss_kib=%ld workers=%d restricted=%llu",
                    tree->descendantCount(tree->root()), (unsigned long long)tree->size(tree->root()),
                    wall.count(), usage.ru_maxrss, scanner.options().workerCount(),
                    (unsigned long long)scanner.progress().restrictedCount());
        if (watcher) std::printf(" followed_s=%.4f watches=%zu", followed, watcher->watchCount());
        std::printf("\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scan-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
