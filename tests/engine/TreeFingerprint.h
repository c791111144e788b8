#pragma once

#include "tree/FileTree.h"

#include <string>
#include <vector>

namespace hv::test {

/// Everything observable of a tree, as text: every reachable record (removed ones included) with its ref,
/// name bytes, totals, flags and links, then the arena bookkeeping. Two equal fingerprints mean "unchanged".
inline std::string fingerprint(const FileTree& tree) {
    std::string out;
    std::vector<NodeRef> stack{tree.root()};
    while (!stack.empty()) {
        const NodeRef r = stack.back();
        stack.pop_back();
        const Node& n = tree.record(r);
        out.append(std::to_string(r.raw)).append(" ").append(tree.nameBytes(r));
        for (const uint64_t v : {uint64_t(n.size), uint64_t(n.descendantCount), uint64_t(n.flags.rawValue),
                                 uint64_t(n.parent.raw), uint64_t(n.firstChild.raw), uint64_t(n.childCount)})
            out.append(" ").append(std::to_string(v));
        out.append("\n");
        for (NodeRef c : tree.children(r))
            stack.push_back(c);
    }
    return out + "garbage " + std::to_string(tree.garbageNodeCount()) + " arenas " +
           std::to_string(tree.arenaCount()) + " live " + std::to_string(tree.liveNodeCount());
}

} // namespace hv::test
