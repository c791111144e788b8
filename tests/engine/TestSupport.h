#pragma once

#include "tree/FileTree.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv::test {

/// A node of a hand-built fixture tree.
struct Spec {
    std::string name;
    uint64_t size = 0;
    NodeFlags flags;
    std::vector<Spec> children;

    /// A file of `size` bytes.
    static Spec file(std::string name, uint64_t size, NodeFlags flags = {}) {
        return {std::move(name), size, flags, {}};
    }
    /// A folder (sized from its children by finalize).
    static Spec dir(std::string name, std::vector<Spec> children, NodeFlags flags = {}) {
        return {std::move(name), 0, flags | NodeFlags::directory, std::move(children)};
    }
};

/// Builds a tree breadth-first into arena 0 with child blocks in the listed order, the way a scanner lays
/// blocks out; finalizes it (totals, largest-first order) unless asked not to.
std::unique_ptr<FileTree> buildTree(const std::string& rootPath, const Spec& root, bool finalize = true);

/// The node at a "/"-separated path below the root ("" is the root), if there is one.
std::optional<NodeRef> findNode(const FileTree& tree, const std::string& relative);
/// The node at a "/"-separated path below the root ("" is the root); fails the test when missing.
NodeRef at(const FileTree& tree, const std::string& relative);

/// Every attached folder's children point back to it, and its totals equal its non-removed children's:
/// the invariant every write of a tree keeps.
void expectConsistent(const FileTree& tree);

/// A fresh folder under the system's temporary folder, removed (recursively) when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    /// Writes a file of `bytes` bytes at `relative` (parents created) and returns its path.
    std::filesystem::path write(const std::string& relative, size_t bytes = 0) const;
    std::filesystem::path mkdir(const std::string& relative) const;

private:
    std::filesystem::path m_path;
};

} // namespace hv::test
