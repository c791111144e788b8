/*
 * Grows a random tree of Items from a seeded mt19937, then copies it breadth-first into a FileTree
 * through one TreeWriter arena. Breadth-first order appends each folder's children one after
 * another, which lets a record hold just its first child and a count.
 */
#include "GeneratedTree.h"

#include "tree/TreeWriter.h"

#include <cmath>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

struct Item {
    std::string name;
    uint64_t size = 0;
    bool folder = false;
    std::vector<Item> children;
};

Item folder(std::mt19937& random, const std::string& name, int depth, double weight) {
    Item item{name, 0, true, {}};
    std::uniform_real_distribution<double> unit(0, 1);
    // unit is in [0, 1), so a folder holds 2 to 10 files.
    const int files = 2 + int(unit(random) * 9);
    for (int i = 0; i < files; ++i) {
        // Log-spread sizes: mostly small, now and then one that dominates its folder.
        const double bytes = weight * std::pow(10.0, 4 + unit(random) * 4.5);
        item.children.push_back({name + "-file-" + std::to_string(i) + ".dat", uint64_t(bytes), false, {}});
    }
    if (depth < 7) {
        // Top folders start at depth 1 and get 3 to 6 subfolders; deeper ones get 0 to 3, down to
        // depth 7. Each child's weight is scaled by 0.4 to 1.8.
        const int folders = depth < 2 ? 3 + int(unit(random) * 4) : int(unit(random) * 4);
        for (int i = 0; i < folders; ++i)
            item.children.push_back(folder(random, name + "-" + std::to_string(i), depth + 1,
                                           weight * (0.4 + unit(random) * 1.4)));
    }
    return item;
}

} // namespace

std::unique_ptr<hv::FileTree> generatedTree(uint32_t seed) {
    std::mt19937 random(seed);
    Item root{"home", 0, true, {}};
    const char* names[] = {"Videos",    "Photos", "Projects", "Music", "Games",   "Downloads",
                           "Documents", "Mail",   "Backups",  "Books", "Courses", "Scans"};
    double weight = 6;
    for (const char* name : names) {
        root.children.push_back(folder(random, name, 1, weight));
        // Top folders get weights 6, 3.72, 2.31 and so on, each 0.62 of the one before.
        weight *= 0.62;
    }
    auto tree = hv::TreeWriter::newTree("/home/someone", "someone");
    hv::TreeWriter writer(*tree);
    hv::Arena& arena = writer.arena(0);
    // The pointers into the Item tree stay valid because that tree is not changed while it is
    // copied.
    std::deque<std::pair<const Item*, hv::NodeRef>> queue{{&root, tree->root()}};
    while (!queue.empty()) {
        const auto [item, ref] = queue.front();
        queue.pop_front();
        hv::NodeRef first;
        for (const Item& child : item->children) {
            hv::Node n;
            n.size = child.size;
            n.flags = child.folder ? hv::NodeFlags::directory : hv::NodeFlags{};
            n.parent = ref;
            n.nameOffset = arena.internName(child.name);
            n.nameLength = uint16_t(child.name.size());
            const hv::NodeRef made = arena.appendNode(n);
            // first stays none for an item with no children, and childCount is then 0.
            if (first.isNone()) first = made;
            queue.emplace_back(&child, made);
        }
        writer.record(ref).firstChild = first;
        writer.record(ref).childCount = uint32_t(item->children.size());
    }
    writer.finalize();
    return tree;
}
