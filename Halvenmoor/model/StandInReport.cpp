/*
 * Keeps a bin of nodes taken out of a shared tree. collect() removes a node and records it,
 * uncollect() restores it and drops it, and both send the new path list through the collection
 * callback. restoreCollected() rebuilds the bin from saved paths without that callback and counts
 * the paths it cannot place.
 */
#include "model/StandInReport.h"

#include "tree/FileTree.h"

#include <algorithm>

namespace hv {

namespace {

// The node at an absolute path of the tree: the root for the root path, else the components after it.
std::optional<NodeRef> nodeAtPath(const FileTree& tree, const std::string& path) {
    const std::string& root = tree.rootPathBytes();
    if (path == root) return tree.root();
    // For the root "/", the prefix is "/" itself, which avoids "//". For example, root "/a" with
    // path "/a/b/c" gives the components b and c, while "/ab" fails the prefix test.
    const std::string prefix = root == "/" ? root : root + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::vector<std::string> components;
    size_t start = prefix.size();
    // The bound is inclusive so the final component is taken. Empty components from doubled or
    // trailing slashes are skipped.
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) components.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return tree.lookup(components);
}

} // namespace

StandInReport::StandInReport(std::shared_ptr<FileTree> tree) : m_tree(std::move(tree)) {}

std::vector<std::string> StandInReport::collectedPaths() const {
    std::vector<std::string> paths;
    paths.reserve(m_collected.size());
    for (NodeRef node : m_collected)
        paths.push_back(m_tree->pathBytes(node));
    return paths;
}

void StandInReport::restoreCollected(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const std::optional<NodeRef> node = nodeAtPath(*m_tree, path);
        // A path that no longer resolves, the root, or a node already removed counts as missing;
        // no collection callback fires during a restore.
        if (!node || *node == m_tree->root() || m_tree->flags(*node).contains(NodeFlags::removed)) {
            ++m_missing;
            continue;
        }
        m_tree->remove(*node);
        m_collected.push_back(*node);
    }
}

bool StandInReport::collect(NodeRef node) {
    if (!m_tree->isValid(node) || node == m_tree->root() || !m_tree->isAttached(node) ||
        m_tree->flags(node).contains(NodeFlags::removed))
        return false;
    m_tree->remove(node);
    m_collected.push_back(node);
    notifyCollection();
    return true;
}

bool StandInReport::uncollect(NodeRef node) {
    // The bin is searched linearly; the node is restored to the tree before it leaves the list, so
    // the callback sees the tree and the list in agreement.
    const auto it = std::find(m_collected.begin(), m_collected.end(), node);
    if (it == m_collected.end()) return false;
    m_tree->restore(node);
    m_collected.erase(it);
    notifyCollection();
    return true;
}

void StandInReport::finishEmptying(uint64_t bytes) {
    // Without a callback, the reported emptying is dropped.
    if (m_onDeleted) m_onDeleted(bytes);
}

void StandInReport::notifyCollection() {
    if (m_onCollectionChanged) m_onCollectionChanged(collectedPaths());
}

} // namespace hv
