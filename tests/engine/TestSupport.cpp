/*
 * Builds fixture trees from nested Spec values, finds their nodes by slash-separated paths, checks
 * the totals every folder must keep, and manages scratch folders on disk. buildTree writes nodes
 * through a TreeWriter into arena 0 and can leave totals and order unfinalized. findNode and at
 * resolve paths through FileTree::lookup. expectConsistent walks the tree from the root, comparing
 * each folder with its children. TempDir makes a private folder in its constructor and removes it,
 * contents included, in its destructor.
 */
#include "TestSupport.h"

#include "tree/TreeWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace hv::test {

std::unique_ptr<FileTree> buildTree(const std::string& rootPath, const Spec& root, bool finalize) {
    auto tree = TreeWriter::newTree(rootPath, root.name);
    TreeWriter writer(*tree);
    Arena& arena = writer.arena(0);
    const NodeRef rootRef = tree->root();
    // Every node is an object of its own, as a scan records it: the inodes are made up, one device, counted
    // from a number the root path gives, so that trees of two folders (one grafted into the other) share no
    // object, and one spec built twice gives the same tree.
    uint64_t inode = (uint64_t(std::hash<std::string>{}(rootPath) % 65536) << 32) + 1;
    writer.setDevice(1);
    writer.record(rootRef).inode = inode++;
    writer.record(rootRef).size = root.size;
    writer.record(rootRef).flags = root.flags;
    // Each queued spec is paired with the node already made for it. Working breadth-first appends
    // all of a parent's children one after another, so firstChild plus childCount describe the
    // whole block.
    std::deque<std::pair<const Spec*, NodeRef>> queue{{&root, rootRef}};
    while (!queue.empty()) {
        const auto [spec, ref] = queue.front();
        queue.pop_front();
        // Stays none for a spec without children, so a file or an empty folder gets a none
        // firstChild and a childCount of 0.
        NodeRef first;
        for (const Spec& child : spec->children) {
            Node n;
            n.size = child.size;
            n.flags = child.flags;
            n.parent = ref;
            n.nameOffset = arena.internName(child.name);
            n.nameLength = uint16_t(child.name.size());
            n.inode = inode++;
            const NodeRef made = arena.appendNode(n);
            if (first.isNone()) first = made;
            queue.emplace_back(&child, made);
        }
        // Set only after the loop, because the first child's ref is known only once it has been
        // appended.
        writer.record(ref).firstChild = first;
        writer.record(ref).childCount = uint32_t(spec->children.size());
    }
    // Without finalize, folders keep the size their Spec gave, which is 0 for Spec::dir. A folder
    // holding files of 10 and 20 bytes stays at 0.
    if (finalize) writer.finalize();
    return tree;
}

std::optional<NodeRef> findNode(const FileTree& tree, const std::string& relative) {
    std::vector<std::string> components;
    std::stringstream in(relative);
    // Empty parts are dropped, so "a//b/" gives {a, b}, and "" gives an empty list.
    for (std::string part; std::getline(in, part, '/');)
        if (!part.empty()) components.push_back(part);
    return tree.lookup(components);
}

NodeRef at(const FileTree& tree, const std::string& relative) {
    const auto found = findNode(tree, relative);
    EXPECT_TRUE(found.has_value()) << "no node at " << relative;
    // On a miss it returns the root, so the test goes on after the recorded failure instead of
    // using an empty optional.
    return found.value_or(tree.root());
}

void expectConsistent(const FileTree& tree) {
    std::vector<NodeRef> stack{tree.root()};
    while (!stack.empty()) {
        const NodeRef n = stack.back();
        stack.pop_back();
        const FileTree::Children block = tree.children(n);
        // Files and empty folders have no totals to compare.
        if (block.empty()) continue;
        uint64_t size = 0;
        uint32_t count = 0;
        for (NodeRef c : block) {
            EXPECT_EQ(tree.record(c).parent, n) << tree.path(c);
            EXPECT_TRUE(tree.isAttached(c)) << tree.path(c);
            // Removed children are still checked for their parent link and attachment, and are
            // still walked, but add nothing to the totals.
            if (!tree.flags(c).contains(NodeFlags::removed)) {
                size += tree.size(c);
                // Each counted child adds itself plus its descendants. A folder holding one file
                // and a subfolder with two files counts 1 + (2 + 1) = 4.
                count += tree.descendantCount(c) + 1;
            }
            stack.push_back(c);
        }
        EXPECT_EQ(tree.size(n), size) << tree.path(n);
        EXPECT_EQ(tree.descendantCount(n), count) << tree.path(n);
    }
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hvtest-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer in place and creates the folder.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    // Only error_code overloads are used, so the destructor never throws.
    std::error_code ignored;
    // Tests may leave folders unreadable; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(
             m_path, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Links are skipped so that no permission change reaches a folder outside the temporary
        // one.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempDir::write(const std::string& relative, size_t bytes) const {
    const auto p = m_path / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    // The chunk is at most 64 KiB. 150000 bytes are written as 65536 + 65536 + 18928. With 0 bytes
    // the loop never runs and an empty file is left.
    const std::string chunk(std::min<size_t>(bytes, 65536), 'x');
    for (size_t left = bytes; left > 0; left -= std::min(left, chunk.size()))
        out.write(chunk.data(), std::min(left, chunk.size()));
    return p;
}

std::filesystem::path TempDir::mkdir(const std::string& relative) const {
    const auto p = m_path / relative;
    std::filesystem::create_directories(p);
    return p;
}

} // namespace hv::test
