#pragma once

// What the benchmarks share: picking the folder they measure deep in a scanned tree, and the median of
// timings.

#include "tree/FileTree.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace hv::bench {

struct DeepFolder {
    NodeRef ref;
    int depth = 0;
};

// The folder at least `minDepth` levels below the root with the most items below it, and its depth; the root
// (depth 0) when no folder is that deep.
[[nodiscard]] inline DeepFolder deepFolder(const FileTree& tree, int minDepth) {
    DeepFolder best{tree.root(), 0};
    uint32_t bestCount = 0;
    std::vector<std::pair<NodeRef, int>> stack{{tree.root(), 0}};
    while (!stack.empty()) {
        const auto [ref, depth] = stack.back();
        stack.pop_back();
        if (depth >= minDepth && tree.descendantCount(ref) > bestCount) {
            best = {ref, depth};
            bestCount = tree.descendantCount(ref);
        }
        for (NodeRef c : tree.children(ref))
            if (tree.isDirectory(c)) stack.emplace_back(c, depth + 1);
    }
    return best;
}

// The middle value (the upper one of an even count); `values` must not be empty.
[[nodiscard]] inline double median(std::vector<double> values) {
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace hv::bench
