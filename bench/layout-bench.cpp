// Times SunburstLayout on a large tree: the chart's main layout at the root and at a deep folder, median of
// many runs. The tree is generated in memory with the shape of bench/make-tree's folders (a developer's home:
// a very wide top folder, deep package trees with repeated names, many small files, a few large ones).
//
// usage: layout-bench [--files N] [--runs R]

#include "Arena.h"
#include "FileTree.h"
#include "SunburstLayout.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

using namespace hv;

namespace {

constexpr std::array<const char*, 16> commonFiles{"index.js",  "package.json", "README.md",   "LICENSE",
                                                  "main.c",    "util.h",       "__init__.py", "test.py",
                                                  "Makefile",  ".gitignore",   "config.yaml", "data.json",
                                                  "style.css", "app.ts",       "types.d.ts",  "CHANGELOG.md"};
constexpr std::array<const char*, 15> folderNames{"src",     "lib",   "dist",   "node_modules", "test",
                                                  "docs",    "build", "assets", "images",       "vendor",
                                                  "include", "bin",   "cache",  "tmp",          "examples"};
constexpr std::array<const char*, 5> extensions{"txt", "jpg", "o", "log", "bin"};

struct Entry {
    uint32_t parent;
    uint8_t depth;
    NodeFlags flags;
    uint64_t size;
    std::string name;
};

// A deterministic tree of `fileCount` files; sizes are allocated bytes (4 KiB blocks).
std::unique_ptr<FileTree> generate(uint64_t fileCount, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(6.0, 2.0);
    const auto pick = [&](size_t n) { return size_t(random() % n); };
    const auto blocks = [](uint64_t bytes) { return (bytes + 4095) / 4096 * 4096; };

    std::vector<Entry> entries{{UINT32_MAX, 0, NodeFlags::directory, 0, "home"}};
    std::vector<uint32_t> folders{0};
    std::vector<uint32_t> regularFiles;
    std::unordered_set<std::string> taken;
    const auto claim = [&](uint32_t parent, const std::string& name) {
        return taken.insert(std::to_string(parent) + '/' + name).second;
    };

    for (uint64_t files = 0; files < fileCount;) {
        uint32_t parent;
        if (unit(random) < 0.5) {
            const double pareto = 1.0 / std::pow(1.0 - unit(random), 1.0 / 0.9);
            parent = folders[std::min(folders.size() - 1, size_t(pareto) - 1)];
        } else {
            parent = folders[pick(folders.size())];
        }
        const uint8_t depth = uint8_t(entries[parent].depth + 1);
        if (unit(random) < 0.12 && depth <= 40) {
            std::string name = unit(random) < 0.7 ? folderNames[pick(folderNames.size())]
                                                  : "pkg-" + std::to_string(pick(5000));
            if (!claim(parent, name)) continue;
            folders.push_back(uint32_t(entries.size()));
            entries.push_back({parent, depth, NodeFlags::directory, 0, std::move(name)});
            continue;
        }
        std::string name = unit(random) < 0.6 ? std::string(commonFiles[pick(commonFiles.size())])
                                              : "file-" + std::to_string(pick(1'000'000)) + '.' +
                                                    extensions[pick(extensions.size())];
        if (!claim(parent, name)) continue;
        const double r = unit(random);
        Entry e{parent, depth, {}, 0, std::move(name)};
        if (r < 0.01 && !regularFiles.empty()) {
            e.flags = NodeFlags::hardLinkDuplicate;
        } else if (r < 0.02 && !regularFiles.empty()) {
            e.flags = NodeFlags::symlink;
        } else if (r < 0.0203) {
            e.size = 8192; // sparse: large length, little allocated
        } else if (r < 0.0206) {
            e.size = 64ull << 20;
        } else {
            e.size = blocks(std::min<uint64_t>(uint64_t(std::exp(normal(random))), 4ull << 20));
        }
        if (e.flags.isEmpty()) regularFiles.push_back(uint32_t(entries.size()));
        entries.push_back(std::move(e));
        ++files;
    }
    const size_t emptyFolders = 20 + pick(20);
    for (size_t i = 0; i < emptyFolders; ++i) {
        const uint32_t parent = folders[pick(folders.size())];
        std::string name = "empty-" + std::to_string(i);
        if (claim(parent, name))
            entries.push_back(
                {parent, uint8_t(entries[parent].depth + 1), NodeFlags::directory, 0, std::move(name)});
    }

    // Lay the records out breadth-first with contiguous child blocks, as the scanner does.
    std::vector<std::vector<uint32_t>> childrenOf(entries.size());
    for (uint32_t i = 1; i < entries.size(); ++i)
        childrenOf[entries[i].parent].push_back(i);
    auto arena = std::make_unique<Arena>(0);
    const auto append = [&](const Entry& e, NodeRef parent) {
        Node n;
        n.size = e.size;
        n.flags = e.flags;
        n.parent = parent;
        n.nameOffset = arena->internName(e.name);
        n.nameLength = uint16_t(e.name.size());
        return arena->appendNode(n);
    };
    const NodeRef root = append(entries[0], NodeRef::none());
    std::deque<std::pair<uint32_t, NodeRef>> queue{{0, root}};
    while (!queue.empty()) {
        const auto [index, ref] = queue.front();
        queue.pop_front();
        NodeRef first;
        for (uint32_t child : childrenOf[index]) {
            const NodeRef made = append(entries[child], ref);
            if (first.isNone()) first = made;
            queue.emplace_back(child, made);
        }
        arena->node(ref.index()).firstChild = first;
        arena->node(ref.index()).childCount = uint32_t(childrenOf[index].size());
    }
    std::vector<std::unique_ptr<Arena>> arenas;
    arenas.push_back(std::move(arena));
    auto tree = std::make_unique<FileTree>("/home/user", root, std::move(arenas));
    tree->finalize();
    return tree;
}

// The folder at least `minDepth` levels down with the most items below it.
NodeRef deepFolder(const FileTree& tree, int minDepth, int& depthFound) {
    NodeRef best = tree.root();
    uint32_t bestCount = 0;
    depthFound = 0;
    std::vector<std::pair<NodeRef, int>> stack{{tree.root(), 0}};
    while (!stack.empty()) {
        const auto [ref, depth] = stack.back();
        stack.pop_back();
        if (depth >= minDepth && tree.descendantCount(ref) > bestCount) {
            best = ref;
            bestCount = tree.descendantCount(ref);
            depthFound = depth;
        }
        for (NodeRef c : tree.children(ref))
            if (tree.isDirectory(c)) stack.emplace_back(c, depth + 1);
    }
    return best;
}

struct Figures {
    double medianMs;
    size_t segments;
};

Figures measure(const FileTree& tree, NodeRef focus, const SunburstLayout::Options& options, int runs) {
    using Clock = std::chrono::steady_clock;
    size_t segments = 0;
    std::vector<double> times;
    for (int i = 0; i < runs + 3; ++i) {
        const auto start = Clock::now();
        const SunburstLayout layout(tree, focus, options);
        const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        segments = 0;
        for (const auto& ring : layout.rings())
            segments += ring.size();
        if (i >= 3) times.push_back(elapsed); // the first runs warm the caches
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return {times[times.size() / 2], segments};
}

} // namespace

int main(int argc, char** argv) {
    uint64_t files = 1'000'000;
    int runs = 101;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--files"))
            files = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[i + 1]);
    }

    const auto generateStart = std::chrono::steady_clock::now();
    const auto tree = generate(files, 1);
    const double generateSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - generateStart).count();
    std::printf(
        "tree: %llu files requested, %llu nodes, %.1f GB allocated, root has %u children (built in %.1f s)\n",
        (unsigned long long)files, (unsigned long long)tree->nodeCount(),
        double(tree->size(tree->root())) / 1e9, tree->children(tree->root()).count, generateSeconds);

    const SunburstLayout::Options atRoot(SunburstLayout::chartMaxDepth, SunburstLayout::chartMinAngle,
                                         tree->size(tree->root()) / 4, 1.0);
    SunburstLayout::Options zoomed(SunburstLayout::chartMaxDepth, SunburstLayout::chartMinAngle, 0, 1.0);
    zoomed.hueRange = SunburstLayout::zoomedHueRange;
    int depth = 0;
    const NodeRef deep = deepFolder(*tree, 8, depth);

    const Figures root = measure(*tree, tree->root(), atRoot, runs);
    const Figures inner = measure(*tree, deep, zoomed, runs);
    std::printf(
        "layout at the root:           median %.3f ms, %zu segments, %.0f ns per segment (target < 4 ms)\n",
        root.medianMs, root.segments, root.medianMs * 1e6 / double(root.segments));
    std::printf("layout at depth %2d (%u items): median %.3f ms, %zu segments, %.0f ns per segment\n", depth,
                tree->descendantCount(deep), inner.medianMs, inner.segments,
                inner.medianMs * 1e6 / double(inner.segments));
    if (root.medianMs >= 4.0) std::printf("root layout above the 4 ms target\n");
    return 0;
}
