#include "base/AvailableMemory.h"

#include "base/SmallFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace hv {

namespace {

void lower(std::optional<uint64_t>& least, uint64_t bytes) {
    least = least ? std::min(*least, bytes) : bytes;
}

/// Room under a resource limit, given what the process uses of it now.
void lowerToLimit(std::optional<uint64_t>& least, int resource, uint64_t used) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    lower(least, limit.rlim_cur > used ? limit.rlim_cur - used : 0);
}

std::optional<uint64_t> memAvailable() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    while (in >> key >> kib) {
        if (key == "MemAvailable:") return kib * 1024;
        std::getline(in, unit);
    }
    return std::nullopt;
}

/// Lowers `least` to the room left in the control group at `group` (below `hierarchy`) and in each group
/// above it: `maxFile` less `currentFile`. A limit that is not a number ("max") means none.
void lowerToGroups(std::optional<uint64_t>& least, const std::filesystem::path& hierarchy,
                   const std::string& group, const char* maxFile, const char* currentFile) {
    const std::filesystem::path below = std::filesystem::path(group).relative_path();
    std::filesystem::path at = below.empty() ? hierarchy : hierarchy / below;
    for (;;) {
        const std::optional<uint64_t> max = SmallFile::readNumber(at / maxFile);
        const std::optional<uint64_t> current = SmallFile::readNumber(at / currentFile);
        if (max && current) lower(least, *max > *current ? *max - *current : 0);
        if (at == hierarchy || !at.has_parent_path() || at == at.parent_path()) return;
        at = at.parent_path();
    }
}

} // namespace

std::optional<uint64_t> availableMemory() {
    std::optional<uint64_t> least = memAvailable();

    // statm: total program size and data (+ stack) in pages; the limits count mappings the same way.
    const long page = ::sysconf(_SC_PAGESIZE);
    unsigned long long sizePages = 0, residentPages = 0, sharedPages = 0, textPages = 0, libPages = 0,
                       dataPages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &sizePages, &residentPages, &sharedPages,
                        &textPages, &libPages, &dataPages) == 6) {
            lowerToLimit(least, RLIMIT_AS, sizePages * uint64_t(page));
            lowerToLimit(least, RLIMIT_DATA, dataPages * uint64_t(page));
        }
        std::fclose(statm);
    }

    // /proc/self/cgroup: "0::/path" for the unified hierarchy, "N:memory:/path" (among others) for the
    // older one.
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        if (line.starts_with("0::"))
            lowerToGroups(least, "/sys/fs/cgroup", line.substr(3), "memory.max", "memory.current");
        else if (const size_t at = line.find(":memory:"); at != std::string::npos)
            lowerToGroups(least, "/sys/fs/cgroup/memory", line.substr(at + 8), "memory.limit_in_bytes",
                          "memory.usage_in_bytes");
    }
    return least;
}

} // namespace hv
