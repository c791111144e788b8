/*
 * Keeps every folder in one vector indexed by Id, with slot 0 always the root and erased slots
 * kept on a free list for reuse with their generation raised. A folder points up to its parent by
 * id and down to its children by name, and a second map finds a folder from its watch descriptor.
 * attach() and detach() keep both directions in step, and path(), relativePath() and depth() walk
 * the parent links upwards.
 */
#include "watch/WatchTree.h"

#include <algorithm>

namespace hv {

// The root takes slot 0 and is live from the start; its name holds the whole root path, which
// path() begins with.
WatchTree::WatchTree(std::string rootPath) {
    Folder& top = m_folders.emplace_back();
    top.live = true;
    top.name = std::move(rootPath);
}

// A later make() or setRootDescriptor() with the same descriptor overwrites this map entry, which
// is why erase() checks the entry before removing it.
WatchTree::Id WatchTree::make(int wd, uint64_t inode) {
    const Id id = makePlaceholder(false);
    Folder& folder = m_folders[id];
    folder.wd = wd;
    folder.inode = inode;
    m_byDescriptor[wd] = id;
    return id;
}

WatchTree::Id WatchTree::makePlaceholder(bool unfollowed) {
    Id id;
    // The most recently freed slot is reused first. erase() raised its generation, so any (id,
    // generation) pair kept from before no longer passes exists().
    if (!m_free.empty()) {
        id = m_free.back();
        m_free.pop_back();
    } else {
        id = Id(m_folders.size());
        m_folders.emplace_back();
    }
    Folder& folder = m_folders[id];
    // A reused slot still holds its former values, so each field is reset here; erase() already
    // emptied its children.
    folder.wd = -1;
    folder.inode = 0;
    folder.parent = none;
    folder.live = true;
    folder.unfollowed = unfollowed;
    folder.name.clear();
    return id;
}

void WatchTree::erase(Id id, std::vector<Id>& orphans) {
    if (id == root) return;
    detach(id);
    Folder& folder = m_folders[id];
    // Children are only unlinked, not erased: each gets parent none and is handed to the caller
    // through `orphans`.
    for (const auto& [name, child] : folder.children) {
        m_folders[child].parent = none;
        orphans.push_back(child);
    }
    folder.children = {};
    // The descriptor may have been given to another folder since; its entry is removed only while
    // it still names this one.
    if (folder.wd >= 0) {
        const auto known = m_byDescriptor.find(folder.wd);
        if (known != m_byDescriptor.end() && known->second == id) m_byDescriptor.erase(known);
    }
    folder.wd = -1;
    folder.live = false;
    folder.name = {};
    ++folder.generation;
    m_free.push_back(id);
}

std::optional<WatchTree::Id> WatchTree::attach(Id id, Id parent, std::string name) {
    // Detaching first keeps a folder that moves between parents out of its old parent's children.
    detach(id);
    std::optional<Id> displaced;
    Folder& above = m_folders[parent];
    const auto [slot, inserted] = above.children.try_emplace(name, id);
    // The name was taken: its folder keeps its name but gets parent none. For example, with Y
    // under P as "a", attach(X, P, "a") returns Y.
    if (!inserted) {
        displaced = slot->second;
        m_folders[slot->second].parent = none;
        slot->second = id;
    }
    Folder& folder = m_folders[id];
    folder.parent = parent;
    folder.name = std::move(name);
    return displaced;
}

void WatchTree::detach(Id id) {
    Folder& folder = m_folders[id];
    if (id == root || folder.parent == none) return;
    auto& siblings = m_folders[folder.parent].children;
    // The name may now name a displacing folder, so the entry is removed only if it is this one.
    const auto slot = siblings.find(folder.name);
    if (slot != siblings.end() && slot->second == id) siblings.erase(slot);
    folder.parent = none;
}

void WatchTree::setRootDescriptor(int wd, uint64_t inode) {
    Folder& top = m_folders[root];
    if (top.wd >= 0) m_byDescriptor.erase(top.wd);
    top.wd = wd;
    top.inode = inode;
    if (wd >= 0) m_byDescriptor[wd] = root;
}

bool WatchTree::exists(Id id, uint32_t generation) const {
    // The bounds check lets any stale id be tested without indexing past the vector.
    return id < m_folders.size() && m_folders[id].live && m_folders[id].generation == generation;
}

std::optional<WatchTree::Id> WatchTree::byDescriptor(int wd) const {
    const auto found = m_byDescriptor.find(wd);
    if (found == m_byDescriptor.end()) return std::nullopt;
    return found->second;
}

std::optional<WatchTree::Id> WatchTree::child(Id parent, std::string_view name) const {
    const auto& children = m_folders[parent].children;
    const auto found = children.find(std::string(name));
    if (found == children.end()) return std::nullopt;
    return found->second;
}

std::vector<WatchTree::Id> WatchTree::children(Id id) const {
    std::vector<Id> out;
    out.reserve(m_folders[id].children.size());
    for (const auto& [name, child] : m_folders[id].children)
        out.push_back(child);
    return out;
}

std::vector<WatchTree::Id> WatchTree::subtree(Id id) const {
    // Breadth-first through a growing vector read by index, so each folder comes before its
    // children. The order among siblings follows the unordered map.
    std::vector<Id> out{id};
    for (size_t next = 0; next < out.size(); ++next)
        for (const auto& [name, child] : m_folders[out[next]].children)
            out.push_back(child);
    return out;
}

bool WatchTree::inTree(Id id) const {
    return isWithin(id, root);
}

bool WatchTree::isWithin(Id id, Id ancestor) const {
    for (; id != none; id = m_folders[id].parent)
        if (id == ancestor) return true;
    return false;
}

std::optional<std::vector<WatchTree::Id>> WatchTree::chain(Id id) const {
    std::vector<Id> out;
    // Stops at the root, which itself gives an empty chain; reaching none first means the folder
    // is detached.
    for (; id != root; id = m_folders[id].parent) {
        if (id == none) return std::nullopt;
        out.push_back(id);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::optional<std::string> WatchTree::path(Id id) const {
    const std::optional<std::vector<Id>> links = chain(id);
    if (!links) return std::nullopt;
    // With root "/home" and names "x" then "y", this gives "/home/x/y"; with root "/", no second
    // slash is added, giving "/x/y".
    std::string out = m_folders[root].name;
    for (const Id step : *links) {
        if (out.empty() || out.back() != '/') out.push_back('/');
        out += m_folders[step].name;
    }
    return out;
}

std::optional<std::string> WatchTree::relativePath(Id id) const {
    const std::optional<std::vector<Id>> links = chain(id);
    if (!links) return std::nullopt;
    std::string out;
    for (const Id step : *links) {
        if (!out.empty()) out.push_back('/');
        out += m_folders[step].name;
    }
    return out;
}

size_t WatchTree::depth(Id id) const {
    size_t links = 0;
    // For b under a under the root, this counts 2; in a detached subtree it stops at that
    // subtree's top.
    for (; id != root && m_folders[id].parent != none; id = m_folders[id].parent)
        ++links;
    return links;
}

} // namespace hv
