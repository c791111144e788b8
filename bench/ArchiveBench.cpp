// Saved-scan benchmark: save a scanned tree through ScanStore and reopen it.
//   ArchiveBench save TREE STORE   scans TREE, then times the snapshot and the save
//   ArchiveBench load TREE STORE   times reopening the saved tree (run in its own process for peak memory)
// Prints "key=value" pairs on one line.
#include "archive/ScanStore.h"
#include "scan/DiskScanner.h"
#include "tree/FileTree.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

using namespace hv;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ru_maxrss is the process's peak resident size, in KiB on Linux, and never falls; load mode reads
// it before and after loadTree so the two values can be compared.
long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    // Status 64 marks wrong usage here and for an unknown mode.
    if (argc != 4) {
        std::fprintf(stderr, "usage: ArchiveBench save|load TREE STORE\n");
        return 64;
    }
    const std::string mode = argv[1];
    // The absolute, normalized path is the key for both archivePath and loadTree, so a save run
    // and a later load run given the same TREE in different spellings find the same archive.
    const std::string root = std::filesystem::absolute(argv[2]).lexically_normal().string();
    // The store is built before the mode check, so it exists in both modes.
    ScanStore store(argv[3], 0);
    if (mode == "save") {
        auto start = Clock::now();
        auto tree = DiskScanner(root, ScanOptions()).run();
        const double scanSeconds = secondsSince(start);
        // descendantCount leaves out the node itself, so adding one counts the root too.
        const uint64_t nodes = tree->descendantCount(tree->root()) + 1;
        const SavedScanInfo info{.rootPath = root,
                                 .date = std::chrono::system_clock::now(),
                                 .totalBytes = tree->size(tree->root()),
                                 .nodeCount = nodes};
        start = Clock::now();
        // The snapshot is built and timed apart from the save, so snapshot_s and save_s show the
        // two costs separately.
        const TreeArchive::Snapshot snapshot({{root, tree.get()}});
        const double snapshotSeconds = secondsSince(start);
        start = Clock::now();
        store.save(snapshot, info);
        const double saveSeconds = secondsSince(start);
        // stream_bytes is the snapshot's stream length and file_bytes the size of the saved
        // archive file, so the two can be compared.
        std::printf("nodes=%llu scan_s=%.3f snapshot_s=%.3f save_s=%.3f stream_bytes=%llu file_bytes=%llu\n",
                    (unsigned long long)nodes, scanSeconds, snapshotSeconds, saveSeconds,
                    (unsigned long long)snapshot.streamSize(),
                    (unsigned long long)std::filesystem::file_size(store.archivePath(root)));
        return 0;
    }
    if (mode == "load") {
        const long baseKiB = peakRssKiB();
        const auto start = Clock::now();
        auto tree = store.loadTree(root);
        const double loadSeconds = secondsSince(start);
        const uint64_t nodes = tree->descendantCount(tree->root()) + 1;
        std::printf("nodes=%llu load_s=%.3f peak_rss_kib=%ld base_rss_kib=%ld tree_bytes=%llu\n",
                    (unsigned long long)nodes, loadSeconds, peakRssKiB(), baseKiB,
                    (unsigned long long)tree->memoryFootprint());
        return 0;
    }
    // Any mode other than save or load ends here with the usage status.
    std::fprintf(stderr, "ArchiveBench: unknown mode %s\n", mode.c_str());
    return 64;
}
