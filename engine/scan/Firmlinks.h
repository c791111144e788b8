#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace hv {

/// The startup disk's data-volume root and its firmlink targets, so that a scan of "/" that also reads the
/// data volume counts each firmlinked folder once. The process-wide table is read once, on first use, from
/// "/usr/share/firmlinks"; without that file (every Linux system) the built-in targets apply, and since they
/// all lie under "/System/Volumes/Data", ordinary scans never consult it. Paths are bytes, compared exactly.
class Firmlinks {
public:
    static constexpr std::string_view dataRoot = "/System/Volumes/Data";
    static constexpr const char* defaultListPath = "/usr/share/firmlinks";

    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using PathSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

    /// One loaded firmlink list: the targets and every folder that contains one.
    struct Table {
        PathSet dataTargets;
        PathSet parentsOfTargets;

        /// Reads the list at `listPath`: lines of tab-separated fields; each line of exactly two fields gives
        /// the target dataRoot + "/" + the second field with spaces and tabs trimmed. A missing, unreadable,
        /// non-UTF-8 or useless list gives the 14 built-in targets. Never fails.
        [[nodiscard]] static Table load(const std::string& listPath);
        /// Whether `folder` + "/" + `name` is a firmlink target (asked only for folders in parentsOfTargets).
        [[nodiscard]] bool isFirmlinked(std::string_view name, std::string_view folder) const;
        /// A path under a target with the leading dataRoot removed (where the scan of "/" holds it); any
        /// other path unchanged.
        [[nodiscard]] std::string pathInScanOfRoot(std::string_view path) const;
    };

    /// The targets read from `listPath` (step one of Table::load).
    [[nodiscard]] static PathSet loadDataTargets(const std::string& listPath);
    /// Every folder from each target's parent up to and including dataRoot.
    [[nodiscard]] static PathSet computeParentsOfTargets(const PathSet& targets);

    /// The process-wide table from defaultListPath, built once on first use (safe from any thread).
    [[nodiscard]] static const Table& shared();
    [[nodiscard]] static const PathSet& dataTargets() { return shared().dataTargets; }
    [[nodiscard]] static const PathSet& parentsOfTargets() { return shared().parentsOfTargets; }
    [[nodiscard]] static bool isFirmlinked(std::string_view name, std::string_view folder) {
        return shared().isFirmlinked(name, folder);
    }
    [[nodiscard]] static std::string pathInScanOfRoot(std::string_view path) {
        return shared().pathInScanOfRoot(path);
    }
};

} // namespace hv
