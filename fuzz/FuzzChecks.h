#pragma once
// What every fuzz target checks of a tree the readers accepted.

#include "tree/FileTree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace hv::fuzz {

[[noreturn]] inline void finding(const char* what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

/// Walks everything reachable: every ref valid, parents right, a node's total its children's when it has any,
/// sibling names unique.
inline void checkConsistent(const FileTree& tree) {
    std::vector<NodeRef> stack{tree.root()};
    std::vector<std::string_view> names;
    uint64_t visited = 0;
    while (!stack.empty()) {
        const NodeRef r = stack.back();
        stack.pop_back();
        if (!tree.isValid(r)) finding("reachable ref outside the tree");
        if (++visited > tree.nodeCount()) finding("cycle");
        uint64_t size = 0;
        uint64_t count = 0;
        names.clear();
        for (NodeRef c : tree.children(r)) {
            if (!tree.isValid(c) || tree.record(c).parent != r) finding("broken child link");
            if (!tree.flags(c).contains(NodeFlags::removed)) {
                size += tree.size(c);
                count += tree.descendantCount(c) + 1;
            }
            names.push_back(tree.nameBytes(c));
            stack.push_back(c);
        }
        std::sort(names.begin(), names.end());
        if (std::adjacent_find(names.begin(), names.end()) != names.end()) finding("siblings share a name");
        if (size > tree.size(r) || count > tree.descendantCount(r)) finding("children exceed their parent");
        if (tree.children(r).count > 0 && size != tree.size(r)) finding("a total is not its children's");
        (void)tree.pathBytes(r);
    }
    (void)tree.restrictedNodes();
}

} // namespace hv::fuzz
