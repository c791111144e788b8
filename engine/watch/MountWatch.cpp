/*
 * Keeps the mount points from the last reading of the table so that changesBelow() can report the
 * difference with a fresh one. open() takes the first reading, and each later call both reports
 * and replaces it.
 */
#include "watch/MountWatch.h"
#include "volumes/MountTable.h"

#include <fcntl.h>
#include <unistd.h>

namespace hv {

void MountWatch::open(const std::string& table) {
    m_table.reset(::open(table.c_str(), O_RDONLY | O_CLOEXEC));
    m_points = mountPoints();
}

std::set<std::string> MountWatch::mountPoints() const {
    std::set<std::string> points;
    // Seeking back to the start makes each reading parse the whole table anew; no table or a
    // failed seek gives an empty set.
    if (!m_table.valid() || lseek(m_table.get(), 0, SEEK_SET) != 0) return points;
    std::string text;
    char buffer[16 * 1024];
    for (ssize_t n; (n = ::read(m_table.get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    for (MountEntry& entry : MountTable::parse(text))
        points.insert(std::move(entry.mountPoint));
    return points;
}

std::vector<std::pair<std::string, bool>> MountWatch::changesBelow(const std::string& canonicalRoot) {
    std::set<std::string> now = mountPoints();
    // For root "/data" the prefix is "/data/", so "/database" and "/data" itself are not below;
    // for "/" every point but "/" is.
    const std::string prefix = canonicalRoot == "/" ? "/" : canonicalRoot + "/";
    const auto below = [&](const std::string& point) {
        return point.size() > prefix.size() && point.compare(0, prefix.size(), prefix) == 0;
    };
    std::vector<std::pair<std::string, bool>> changed;
    for (const std::string& point : now)
        if (below(point) && !m_points.contains(point)) changed.emplace_back(point, true);
    for (const std::string& point : m_points)
        if (below(point) && !now.contains(point)) changed.emplace_back(point, false);
    m_points = std::move(now);
    return changed;
}

} // namespace hv
