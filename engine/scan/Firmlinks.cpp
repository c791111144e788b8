/*
 * Builds the set of firmlink target paths under dataRoot from a tab-separated list file, falling
 * back to built-in names when the file yields none, and derives every folder from each target's
 * parent up to dataRoot. Table::load runs loadDataTargets and then computeParentsOfTargets.
 * isFirmlinked checks the parent set first, so most folders are rejected with one lookup.
 * pathInScanOfRoot strips dataRoot from paths that lie under a target. shared() builds one table
 * lazily.
 */
#include "scan/Firmlinks.h"

#include "base/Utf8.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace hv {

namespace {

constexpr const char* builtInTargets[] = {
    "Applications",
    "Library",
    "Users",
    "Volumes",
    "cores",
    "opt",
    "private",
    "usr/local",
    "System/Library/Caches",
    "System/Library/Assets",
    "System/Library/PreinstalledAssets",
    "System/Library/AssetsV2",
    "System/Library/PreinstalledAssetsV2",
    "System/Library/Speech",
};

// Empty fields are dropped, so "a\t\tb" gives {"a", "b"} and an empty text gives no parts; `start
// <= size` lets the last field after the final separator be read.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Strips spaces and tabs at both ends, for example "  Users\t" becomes "Users"; an all-blank field
// becomes empty.
std::string_view trimmed(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

} // namespace

Firmlinks::PathSet Firmlinks::loadDataTargets(const std::string& listPath) {
    PathSet targets;
    std::ifstream in(listPath, std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A failed read or invalid UTF-8 empties the text, so the built-in targets apply below.
    if (in.bad() || !Utf8::isValid(text)) text.clear();
    const std::string prefix = std::string(dataRoot) + "/";
    for (std::string_view line : split(text, '\n')) {
        const auto fields = split(line, '\t');
        // The first field is ignored; only the trimmed second field names the target.
        if (fields.size() == 2) targets.insert(prefix + std::string(trimmed(fields[1])));
    }
    // The fallback applies only when no line parsed, not per line.
    if (targets.empty()) {
        for (const char* t : builtInTargets)
            targets.insert(prefix + t);
    }
    return targets;
}

// For "/System/Volumes/Data/usr/local" this adds ".../Data/usr" and ".../Data", stopping at
// dataRoot and never climbing above it.
Firmlinks::PathSet Firmlinks::computeParentsOfTargets(const PathSet& targets) {
    PathSet parents;
    for (const std::string& target : targets) {
        std::string_view folder = target;
        for (;;) {
            const size_t slash = folder.rfind('/');
            if (slash == std::string_view::npos) break;
            folder = folder.substr(0, slash);
            if (folder.size() < dataRoot.size()) break;
            parents.emplace(folder);
            if (folder == dataRoot) break;
        }
    }
    return parents;
}

Firmlinks::Table Firmlinks::Table::load(const std::string& listPath) {
    Table table;
    table.dataTargets = loadDataTargets(listPath);
    table.parentsOfTargets = computeParentsOfTargets(table.dataTargets);
    return table;
}

bool Firmlinks::Table::isFirmlinked(std::string_view name, std::string_view folder) const {
    // Rejects folders outside the parent set before a joined string is built.
    if (!parentsOfTargets.contains(folder)) return false;
    std::string full;
    full.reserve(folder.size() + 1 + name.size());
    full.append(folder).append("/").append(name);
    return dataTargets.contains(full);
}

std::string Firmlinks::Table::pathInScanOfRoot(std::string_view path) const {
    // Only paths strictly below dataRoot, with a '/' right after it, can be rewritten.
    if (path.size() <= dataRoot.size() || !path.starts_with(dataRoot) || path[dataRoot.size()] != '/')
        return std::string(path);
    // Try every prefix that ends at a component boundary: the path itself or a target followed by "/".
    for (size_t end = dataRoot.size() + 1; end <= path.size(); ++end) {
        // Ending only at a '/' or at the path's end keeps a target "Users" from matching "Users2".
        if (end != path.size() && path[end] != '/') continue;
        if (dataTargets.contains(path.substr(0, end))) return std::string(path.substr(dataRoot.size()));
    }
    return std::string(path);
}

const Firmlinks::Table& Firmlinks::shared() {
    // The function-local static is initialized once, and C++ guarantees that initialization is
    // thread-safe.
    static const Table table = Table::load(defaultListPath);
    return table;
}

} // namespace hv
