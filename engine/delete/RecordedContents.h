#pragma once

#include "delete/ContentsSeal.h"
#include "delete/ItemKind.h"
#include "tree/NodeRef.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

class FileTree;
class FrozenTree;

/// What a tree records below one folder, level by level: each entry's name, inode number and kind, and for
/// each folder when the tree last read it. A permanent deletion of the folder removes these entries and
/// nothing else, each only while it is the object recorded when its folder was last read: whatever appeared
/// since is left in place with the folders that hold it. Immutable once built; may be read from any thread.
///
/// The rule every emptying keeps, here in one place: an object is removed only when the tree recorded that
/// very object when it last read its folder before the item holding it was collected. The collect seals the
/// record as it is then (seal()); the emptying gets its record only through fromTree with that seal, which
/// gives nothing unless the tree it has then records exactly the sealed contents, readings included. So no
/// refresh, rescan or reopen after the collect can add anything to what may be removed: what it read again
/// either left the record as it was or makes the whole folder stay.
class RecordedContents {
public:
    static constexpr int64_t kNeverRead = INT64_MIN;

    /// One recorded entry. Entry 0 is the folder itself; a folder's entries are the `childCount` entries
    /// from `firstChild`, ordered by name bytes.
    struct Entry {
        uint64_t inode = 0; ///< 0 where the tree recorded none: such an entry cannot be proven and stays
        uint32_t firstChild = 0;
        uint32_t childCount = 0;
        uint32_t nameOffset = 0;
        uint32_t nameLength = 0;
        ItemKind kind = ItemKind::unknown;
        /// For a folder: when the tree last read it (a birth divide taken before its listing), in
        /// nanoseconds since the epoch; kNeverRead where that is not known, so that nothing in it is proven.
        int64_t readAt = kNeverRead;
    };
    /// When the tree last read the folder `folder` (ObjectStamp::birthDivide before its listing); nothing
    /// where it is not known.
    using ReadingOf = std::function<std::optional<std::chrono::system_clock::time_point>(NodeRef folder)>;

    /// The records below `folder` in `tree` (entries in the Waste bin on their own left out), each folder's
    /// reading from `readingOf`. Throws std::bad_alloc when they do not fit in memory.
    [[nodiscard]] static std::shared_ptr<const RecordedContents>
    fromTree(const FileTree& tree, NodeRef folder, const ReadingOf& readingOf);
    /// When the tree last read the folder at `pathBytes` (absolute) whose inode number is `inode`; nothing
    /// where that is not known. Called on the thread that builds the record.
    using ReadingAt = std::function<std::optional<std::chrono::system_clock::time_point>(
        const std::string& pathBytes, uint64_t inode)>;

    /// The same from a frozen copy of a tree, `folderPath` being the folder's absolute path: may run on any
    /// thread while the tree itself goes on changing. Asks `stopped` between folders and gives nothing once
    /// it says so. Throws std::bad_alloc when they do not fit in memory.
    [[nodiscard]] static std::shared_ptr<const RecordedContents>
    fromTree(const FrozenTree& tree, NodeRef folder, const std::string& folderPath,
             const ReadingAt& readingAt, const std::function<bool()>& stopped = {});
    /// The records below `folder` in `tree` with the readings `seal` keeps, only when they are the very
    /// contents sealed (the same entries and readings, on the same device); nothing when anything differs.
    /// Throws std::bad_alloc when they do not fit in memory.
    [[nodiscard]] static std::shared_ptr<const RecordedContents>
    fromTree(const FileTree& tree, NodeRef folder, const ContentsSeal& seal);
    /// The digest of these contents and their readings, to be checked by fromTree with the seal.
    [[nodiscard]] ContentsSeal seal() const;

    [[nodiscard]] const Entry& entry(uint32_t index) const { return m_entries[index]; }
    [[nodiscard]] std::string_view name(uint32_t index) const {
        const Entry& e = m_entries[index];
        return std::string_view(m_names).substr(e.nameOffset, e.nameLength);
    }
    /// When the tree last read the recorded folder `folder`; nothing where that is not known.
    [[nodiscard]] std::optional<std::chrono::system_clock::time_point> readingOf(uint32_t folder) const;
    /// The entry named exactly `name` directly in the recorded folder `folder`; nothing when none is.
    [[nodiscard]] std::optional<uint32_t> find(uint32_t folder, std::string_view name) const;
    /// Entries, the folder itself included.
    [[nodiscard]] size_t size() const { return m_entries.size(); }
    /// The device the inode numbers are on.
    [[nodiscard]] uint64_t device() const { return m_device; }

private:
    /// Null when `stopped` says so.
    template <typename Tree, typename Reading, typename Stopped>
    [[nodiscard]] static std::shared_ptr<RecordedContents>
    build(const Tree& tree, NodeRef folder, const Reading& reading, const Stopped& stopped);
    [[nodiscard]] std::array<uint8_t, 32> digest() const;

    std::vector<Entry> m_entries;
    std::string m_names;
    uint64_t m_device = 0;
};

} // namespace hv
