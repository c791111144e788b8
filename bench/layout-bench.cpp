// Times SunburstLayout on a scanned tree: the chart's main layout at the root and at a deep folder, median of
// many runs each.
//
// usage: layout-bench DIR [runs]

#include "BenchTree.h"
#include "layout/SunburstLayout.h"
#include "scan/DiskScanner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace hv;

namespace {

struct Figures {
    double medianMs;
    size_t segments;
};

// Builds the layout warmUp + runs times and times only the constructor. The first three builds are
// left out of the median, so 101 runs give 104 builds with 101 timed.
Figures measure(const FileTree& tree, NodeRef focus, const SunburstLayout::Options& options, int runs) {
    using Clock = std::chrono::steady_clock;
    constexpr int warmUp = 3;
    size_t segments = 0;
    std::vector<double> times;
    for (int i = 0; i < warmUp + runs; ++i) {
        const auto start = Clock::now();
        const SunburstLayout layout(tree, focus, options);
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // Reset on every pass, so the count returned is that of the last build rather than a sum
        // over all of them.
        segments = 0;
        for (const auto& ring : layout.rings())
            segments += ring.size();
        if (i >= warmUp) times.push_back(elapsed);
    }
    return {bench::median(std::move(times)), segments};
}

// Cost per segment is the median in ms times 1e6 over the segment count: for example, 2 ms over
// 4,000 segments gives 500 ns. The max with 1 keeps a layout with no segments from dividing by
// zero.
void report(const char* what, const Figures& f) {
    std::printf("%-36s median %7.3f ms, %4zu segments, %6.0f ns per segment\n", what, f.medianMs, f.segments,
                f.medianMs * 1e6 / double(std::max<size_t>(f.segments, 1)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: layout-bench DIR [runs]\n");
        return 64;
    }
    // A non-numeric or zero runs argument becomes 0 under atoi and is raised to 1.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 101;

    std::unique_ptr<FileTree> tree;
    try {
        tree = DiskScanner(argv[1], ScanOptions()).run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "layout-bench: %s\n", e.what());
        return 1;
    }
    std::printf("tree: %u items, %.2f GB, %u in the root folder\n", tree->descendantCount(tree->root()),
                double(tree->size(tree->root())) / 1e9, tree->children(tree->root()).count);

    // The report page's layouts: at the root with hidden space and no hue band, zoomed with the fixed band.
    const SunburstLayout::Options atRoot{.maxDepth = SunburstLayout::chartMaxDepth,
                                         .minAngle = SunburstLayout::chartMinAngle,
                                         .hiddenBytes = tree->size(tree->root()) / 4};
    const SunburstLayout::Options zoomed{.maxDepth = SunburstLayout::chartMaxDepth,
                                         .minAngle = SunburstLayout::chartMinAngle,
                                         .hueRange = SunburstLayout::zoomedHueRange};
    const auto [deep, depth] = bench::deepFolder(*tree, 8);

    const Figures root = measure(*tree, tree->root(), atRoot, runs);
    report("layout at the root:", root);
    char label[64];
    // snprintf cuts the label at 63 characters if it runs longer. The label shows the depth
    // deepFolder returned, not the 8 that was asked for.
    std::snprintf(label, sizeof label, "layout at depth %d (%u items):", depth, tree->descendantCount(deep));
    report(label, measure(*tree, deep, zoomed, runs));
    // The 4 ms target is only printed: the exit status is 0 whether it is met or missed.
    std::printf("root layout %s the 4 ms target\n", root.medianMs < 4.0 ? "meets" : "MISSES");
    return 0;
}
