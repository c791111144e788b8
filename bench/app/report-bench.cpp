// Times the report model's main-thread operations on a scanned tree: relayout at the root and at a folder 8
// levels down, collect and uncollect of a folder with about 100,000 items below it, and following the live
// refresh of 300 folders. Median of many runs each, against a budget of 8 ms (half a 60 Hz frame).
//
// usage: report-bench DIR [runs]

#include "BenchTree.h"
#include "delete/ObjectStamp.h"
#include "model/Source.h"
#include "platform/IconProvider.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/SystemClock.h"
#include "report/ReportModel.h"
#include "scan/DiskScanner.h"
#include "tree/DirectoryListing.h"
#include "tree/FileTree.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <vector>

using namespace hv;

namespace {

constexpr double budgetMs = 8.0;
bool allWithinBudget = true;

class NoIcons final : public IconProvider {
public:
    [[nodiscard]] QIcon icon(const std::string&, Kind) const override { return {}; }
};

double millisecondsOf(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* what, std::vector<double> times) {
    const double m = bench::median(std::move(times));
    const bool ok = m <= budgetMs;
    allWithinBudget = allWithinBudget && ok;
    std::printf("%-44s median %7.3f ms  %s\n", what, m, ok ? "ok" : "OVER BUDGET");
}

// Folders in breadth-first order with their depth.
std::vector<std::pair<NodeRef, int>> folders(const FileTree& tree) {
    std::vector<std::pair<NodeRef, int>> out;
    std::deque<std::pair<NodeRef, int>> queue{{tree.root(), 0}};
    while (!queue.empty()) {
        const auto [ref, depth] = queue.front();
        queue.pop_front();
        out.emplace_back(ref, depth);
        for (NodeRef c : tree.children(ref))
            if (tree.isDirectory(c)) queue.emplace_back(c, depth + 1);
    }
    return out;
}

// The folder's listing as the tree knows it, plus one new file (so the refresh hands out a new block).
DirectoryListing listingOf(const FileTree& tree, NodeRef folder, int round) {
    DirectoryListing listing;
    for (NodeRef c : tree.children(folder)) {
        const NodeFlags flags = tree.flags(c);
        DirectoryEntry e;
        e.name = std::string(tree.nameBytes(c));
        e.isDirectory = flags.contains(NodeFlags::directory);
        e.isSymlink = flags.contains(NodeFlags::symlink);
        e.isMountPoint = flags.contains(NodeFlags::mountPoint);
        e.size = e.isDirectory ? 0 : tree.size(c);
        listing.entries.push_back(std::move(e));
    }
    DirectoryEntry added;
    added.name = "hv-bench-new-" + std::to_string(round);
    added.size = 4096;
    listing.entries.push_back(std::move(added));
    return listing;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: report-bench DIR [runs]\n");
        return 64;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 31;
    QCoreApplication app(argc, argv);

    std::shared_ptr<FileTree> tree;
    // Taken as the app takes it, so that a collect checks what it points at against the scan.
    const auto scanStarted = ObjectStamp::birthDivide();
    try {
        tree = DiskScanner(argv[1], ScanOptions()).run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "report-bench: %s\n", e.what());
        return 1;
    }
    std::printf("tree: %llu nodes\n", (unsigned long long)tree->nodeCount());

    const NoIcons icons;
    ReportServices services;
    services.scheduler = std::make_shared<QtScheduler>();
    services.clock = std::make_shared<SystemClock>();
    const std::shared_ptr<Source> source = Source::forFolder(tree->rootPathBytes(), icons);
    source->setRecordedSince(scanStarted);
    ReportModel model(source, tree, services);
    const NodeRef root = tree->root();

    const auto all = folders(*tree);
    // The deepest-reaching view: the folder 8 levels down with the most items below it.
    NodeRef deep = root;
    int maxDepth = 0;
    for (const auto& [ref, depth] : all) {
        maxDepth = std::max(maxDepth, depth);
        if (depth == 8 && (deep == root || tree->descendantCount(ref) > tree->descendantCount(deep)))
            deep = ref;
    }
    std::printf("deepest folder: %d levels down\n", maxDepth);
    // The folder with at least 100,000 items below it that comes closest to that count.
    NodeRef large = root;
    for (const auto& [ref, depth] : all)
        if (depth > 0 && tree->descendantCount(ref) >= 100'000 &&
            (large == root || tree->descendantCount(ref) < tree->descendantCount(large)))
            large = ref;

    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(millisecondsOf([&] { model.relayout(); }));
    report("relayout at the root", times);

    if (deep != root) {
        model.navigate(deep, std::nullopt, false);
        times.clear();
        for (int i = 0; i < runs; ++i)
            times.push_back(millisecondsOf([&] { model.relayout(); }));
        report("relayout at depth 8", times);
        std::printf("  (%u items below that folder)\n", tree->descendantCount(deep));
        model.navigate(root, std::nullopt, false);
    } else {
        std::printf("no folder 8 levels down\n");
    }

    if (large != root) {
        std::vector<double> in, out;
        int collected = 0;
        for (int i = 0; i < runs; ++i) {
            in.push_back(millisecondsOf([&] { model.collect(large); }));
            collected += model.collected().size() == 1 ? 1 : 0;
            out.push_back(millisecondsOf([&] { model.uncollect(large); }));
        }
        std::printf("folder for collect: %u items below it%s\n", tree->descendantCount(large),
                    collected == runs ? "" : " (refused: the figures are not of a collect)");
        report("collect (incl. relayout)", in);
        report("uncollect (incl. relayout)", out);
    } else {
        std::printf("no folder with 100,000 items below it\n");
    }

    // Live refresh: the model follows 300 refreshed folders, then one treeDidChange that relayouts.
    std::vector<NodeRef> refreshed;
    for (const auto& [ref, depth] : all)
        if (depth >= 1 && refreshed.size() < 300) refreshed.push_back(ref);
    std::vector<double> follow, settle;
    for (int round = 0; round < std::min(runs, 11); ++round) {
        // Hold something in every list that has to follow.
        model.navigate(refreshed[refreshed.size() / 2], std::nullopt, true);
        model.navigate(root, std::nullopt, true);
        model.setChartHover(SegmentKey::node(refreshed.back()));
        std::vector<RefreshResult> results;
        results.reserve(refreshed.size());
        for (NodeRef& folder : refreshed)
            results.push_back(tree->applyListing(listingOf(*tree, folder, round), folder));
        follow.push_back(millisecondsOf([&] {
            for (const RefreshResult& r : results)
                model.applyRefresh(r.remap, r.dropped);
        }));
        settle.push_back(millisecondsOf([&] { model.treeDidChange(UINT64_MAX); }));
        // Folders refreshed later in the round may have moved earlier ones: look them up again.
        std::vector<NodeRef> again;
        for (const auto& [ref, depth] : folders(*tree))
            if (depth >= 1 && again.size() < 300) again.push_back(ref);
        refreshed = std::move(again);
    }
    report("applyRefresh of 300 folders", follow);
    report("treeDidChange after them (incl. relayout)", settle);
    return allWithinBudget ? 0 : 1;
}
