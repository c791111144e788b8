#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hv {

/// The folders a FileWatcher follows, kept as identities instead of path texts. The kernel keys an inotify
/// watch by the folder itself, so one descriptor stands for one folder wherever it goes; each folder is
/// linked under its parent with its current name, a move relinks one folder and its whole subtree follows,
/// and a path is worked out from the links only when one is asked for.
///
/// A folder can be detached (moved away, deleted, its place not yet settled) and attached again; folders
/// reached from the root through attached links are "in the tree". A placeholder is a folder whose place is
/// known but not yet its identity (descriptor -1); it never has children. Each watched folder also keeps its
/// inode, so that a descriptor opened by its path can be checked to be that folder.
///
/// Ids are reused after erase(): an (id, generation) pair names one folder for good. Not thread-safe.
class WatchTree {
public:
    using Id = uint32_t;
    static constexpr Id root = 0;

    /// A tree of the root alone, `rootPath` its path, without a descriptor yet.
    explicit WatchTree(std::string rootPath);

    /// A new detached folder watched by `wd` (0 or more), the one with inode `inode`.
    Id make(int wd, uint64_t inode);
    /// A new detached placeholder. `unfollowed`: what the folder holds was not followed (it came from
    /// outside), so it is to be reported whole once placed.
    Id makePlaceholder(bool unfollowed);
    /// Forgets `id` (never the root) and its descriptor; its children stay, detached, and are appended to
    /// `orphans`.
    void erase(Id id, std::vector<Id>& orphans);
    /// Links `id` under `parent` as `name`, first unlinking it from where it was. The folder that held that
    /// place before, if any, is detached and returned.
    std::optional<Id> attach(Id id, Id parent, std::string name);
    /// Unlinks `id` from its parent (not the root); its own subtree stays linked to it.
    void detach(Id id);
    /// Sets the root's descriptor and inode; -1 forgets the descriptor.
    void setRootDescriptor(int wd, uint64_t inode = 0);

    [[nodiscard]] bool exists(Id id, uint32_t generation) const;
    [[nodiscard]] uint32_t generation(Id id) const { return m_folders[id].generation; }
    /// -1 for a placeholder (or the root without a watch).
    [[nodiscard]] int descriptor(Id id) const { return m_folders[id].wd; }
    /// 0 for a placeholder.
    [[nodiscard]] uint64_t inode(Id id) const { return m_folders[id].inode; }
    [[nodiscard]] bool unfollowed(Id id) const { return m_folders[id].unfollowed; }
    [[nodiscard]] Id parent(Id id) const { return m_folders[id].parent; }
    [[nodiscard]] const std::string& name(Id id) const { return m_folders[id].name; }
    [[nodiscard]] std::optional<Id> byDescriptor(int wd) const;
    [[nodiscard]] std::optional<Id> child(Id parent, std::string_view name) const;
    [[nodiscard]] size_t childCount(Id id) const { return m_folders[id].children.size(); }
    [[nodiscard]] std::vector<Id> children(Id id) const;
    /// `id` and every folder linked below it.
    [[nodiscard]] std::vector<Id> subtree(Id id) const;
    /// Whether the links from `id` lead up to the root.
    [[nodiscard]] bool inTree(Id id) const;
    /// Whether `id` is `ancestor` or linked below it.
    [[nodiscard]] bool isWithin(Id id, Id ancestor) const;
    /// The path of a folder in the tree; nothing for one that is not.
    [[nodiscard]] std::optional<std::string> path(Id id) const;
    /// The path of a folder in the tree relative to the root ("" for the root); nothing for one that is not.
    [[nodiscard]] std::optional<std::string> relativePath(Id id) const;
    /// How many links lead from `id` up to the root, or up to the top of its detached subtree.
    [[nodiscard]] size_t depth(Id id) const;
    /// Folders with a descriptor, the root's included.
    [[nodiscard]] size_t descriptorCount() const { return m_byDescriptor.size(); }

    static constexpr Id none = UINT32_MAX;

private:
    struct Folder {
        int wd = -1;
        uint64_t inode = 0;
        Id parent = none;
        uint32_t generation = 0;
        bool live = false;
        bool unfollowed = false;
        std::string name; ///< the root's: its path
        std::unordered_map<std::string, Id> children;
    };

    std::vector<Folder> m_folders;
    std::vector<Id> m_free;
    std::unordered_map<int, Id> m_byDescriptor;

    /// The links from the root down to `id`; nothing when they do not reach the root.
    [[nodiscard]] std::optional<std::vector<Id>> chain(Id id) const;
};

} // namespace hv
