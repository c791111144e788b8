#pragma once

#include "base/UniqueFd.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace hv {

/// The mount points below one folder, followed through /proc/self/mountinfo: a mount or an unmount makes no
/// inotify event, but the mount table signals (POLLPRI) each change after it was opened.
///
/// Not thread-safe: open() on the owner's thread before the watcher's thread starts, the rest on that thread.
class MountWatch {
public:
    /// Opens the table and reads what it shows now, so that every mount from here on is a change. Opened
    /// before the first listing of the tree, so that none falls between. Without a table (it cannot be
    /// opened) no change is ever seen.
    void open(const std::string& table = "/proc/self/mountinfo");
    /// The descriptor to poll for POLLPRI; -1 without a table.
    [[nodiscard]] int fd() const { return m_table.get(); }
    /// Reads the table again: the mount points strictly below `canonicalRoot` (a path with links resolved,
    /// as the table names it) that came (true) or went (false) since the last reading.
    [[nodiscard]] std::vector<std::pair<std::string, bool>> changesBelow(const std::string& canonicalRoot);

private:
    /// Every mount point the table shows now; none where it cannot be read.
    [[nodiscard]] std::set<std::string> mountPoints() const;

    UniqueFd m_table;
    std::set<std::string> m_points;
};

} // namespace hv
