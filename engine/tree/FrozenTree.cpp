/*
 * Freezes a tree by sharing each of its arenas in id order, so a ref's arena id indexes m_arenas
 * directly.
 */
#include "tree/FrozenTree.h"

#include "tree/FileTree.h"
#include "tree/TreeWriter.h"

namespace hv {

FrozenTree::FrozenTree(const FileTree& tree) : m_device(tree.device()) {
    m_arenas.reserve(tree.arenaCount());
    for (uint32_t id = 0; id < tree.arenaCount(); ++id)
        m_arenas.push_back(TreeWriter::arena(tree, id).share());
}

} // namespace hv
