#include "TestSupport.h"
#include "tree/TreeWriter.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace hv;
using namespace hv::test;

namespace {

/// A tree several levels deep and wide, with equal sizes among siblings (ties are broken by name offset),
/// empty folders and folders whose fixed size must survive (childless).
Spec makeSpec(uint32_t& seed, int depth) {
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    std::vector<Spec> children;
    const int count = int(next() % 9);
    for (int i = 0; i < count; ++i) {
        const std::string name = "n" + std::to_string(i);
        if (depth > 0 && next() % 3 == 0)
            children.push_back(makeSpec(seed, depth - 1));
        else
            children.push_back(Spec::file(name, (next() % 4) * 1000));
        children.back().name = name;
    }
    if (next() % 7 == 0)
        children.push_back({"fixed", 5000, NodeFlags::directory | NodeFlags::mountPoint, {}});
    return Spec::dir("d", std::move(children));
}

} // namespace

TEST(FileTree, ParallelFinalizeEqualsSerial) {
    uint32_t seed = 7;
    std::vector<Spec> top;
    for (int i = 0; i < 12; ++i) {
        top.push_back(makeSpec(seed, 6));
        top.back().name = "t" + std::to_string(i);
    }
    const Spec root = Spec::dir("root", std::move(top));
    for (unsigned threads : {2u, 4u, 16u}) {
        SCOPED_TRACE(threads);
        const auto serial = buildTree("/r", root, false);
        const auto parallel = buildTree("/r", root, false);
        TreeWriter(*serial).finalize();
        TreeWriter(*parallel).finalize(threads);
        ASSERT_GT(serial->nodeCount(), 1000u);
        const Arena& a = TreeWriter(*serial).arena(0);
        const Arena& b = TreeWriter(*parallel).arena(0);
        ASSERT_EQ(a.nodeCount(), b.nodeCount());
        for (uint32_t i = 0; i < a.nodeCount(); ++i)
            ASSERT_EQ(std::memcmp(&a.node(i), &b.node(i), sizeof(Node)), 0) << "record " << i;
    }
}

// A block large enough to be sorted in parts by several threads and merged: many equal sizes, and folders
// whose children must follow their moved parents.
TEST(FileTree, ParallelFinalizeOfALargeBlockEqualsSerial) {
    std::vector<Spec> top;
    for (int i = 0; i < 40'000; ++i) {
        const std::string name = "c" + std::to_string(i);
        if (i % 500 == 0)
            top.push_back(Spec::dir(name, {Spec::file("x", uint64_t(i % 3) * 4096), Spec::file("y", 4096)}));
        else
            top.push_back(Spec::file(name, uint64_t((i * 7919) % 7) * 4096));
    }
    const Spec root = Spec::dir("root", std::move(top));
    const auto serial = buildTree("/r", root, false);
    const auto parallel = buildTree("/r", root, false);
    TreeWriter(*serial).finalize();
    TreeWriter(*parallel).finalize(5);
    const Arena& a = TreeWriter(*serial).arena(0);
    const Arena& b = TreeWriter(*parallel).arena(0);
    ASSERT_EQ(a.nodeCount(), b.nodeCount());
    for (uint32_t i = 0; i < a.nodeCount(); ++i)
        ASSERT_EQ(std::memcmp(&a.node(i), &b.node(i), sizeof(Node)), 0) << "record " << i;
}
