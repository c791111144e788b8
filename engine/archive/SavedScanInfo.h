#pragma once

#include "delete/CollectedStamp.h"
#include "volumes/APFSVolume.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

/// The JSON description saved beside a scan's archive. A plain value filled by field name
/// (`SavedScanInfo{.rootPath = ..., .date = ...}`); equal when every field is.
struct SavedScanInfo {
    static constexpr int64_t currentFormat = 1;
    /// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC, the reference of the "date" key.
    static constexpr int64_t referenceDateUnixSeconds = 978'307'200;
    /// Levels of nesting, the outer object included, a description never needs more of (it uses 4: the arrays
    /// in a volume and in a collected stamp).
    static constexpr int maxDepth = 16;
    /// Values (including keys' values, array items and containers) a description may hold.
    static constexpr uint64_t maxElements = 1'000'000;

    /// Thrown by decode() for text that is not a valid description.
    class DecodeError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    int64_t format = currentFormat;
    std::string rootPath; ///< the scanned root; also the store's key
    std::chrono::system_clock::time_point date;
    uint64_t totalBytes = 0;
    uint64_t nodeCount = 0; ///< also sizes the room check
    std::optional<std::string> volumeUUID;
    int64_t restrictedCount = 0;
    std::vector<std::string> restrictedPaths;
    std::map<std::string, uint64_t> fixedSizeMountPoints;
    std::vector<APFSVolume> otherVolumes;
    std::vector<std::string> collectedPaths;
    /// The object each collected item was, one entry per collectedPaths entry in the same order (nothing: no
    /// stamp was taken for it); empty when unknown (a description written before stamps were kept). Keep the
    /// two in step: a description whose counts differ does not decode.
    std::vector<std::optional<CollectedStamp>> collectedStamps;
    /// When the scan began to read the disk, on the clock file systems stamp births with (an object born
    /// since may stand where the tree records another); none when unknown.
    std::optional<std::chrono::system_clock::time_point> recordedSince;
    /// Waste-bin items that an emptying may have partly removed after the tree was copied (the app quit while
    /// it ran): what is left of them is read from disk again when the scan is next opened.
    std::vector<std::string> refreshPaths;
    /// Saved before what changed during the scan was found (live updates had not yet checked every folder):
    /// when the scan is next opened, every folder is checked for changes since this moment, the scan's
    /// start. None when nothing is known to be missing.
    std::optional<std::chrono::system_clock::time_point> checkSince;

    /// Compact JSON with exactly the field names as keys; "volumeUUID" (and a volume's "mountPoint") left out
    /// when absent, "recordedSince" and "checkSince" when unknown, "collectedStamps" and "refreshPaths" when
    /// empty; "date" as
    /// seconds since 2001-01-01 UTC with fraction. Each collected stamp is null or an object of integers:
    /// "device", "inode", "kind" (ItemKind's value), "birth": [seconds, nanoseconds] or else "change":
    /// [seconds, nanoseconds] and "size", and "collectedAt": [seconds, nanoseconds] since the Unix epoch, all
    /// exact, as are "recordedSince" and "checkSince"; a folder's also "seal": {"digest": 64 hexadecimal
    /// digits, "readings":
    /// [[entry, nanoseconds since the epoch], ...] in entry order}. Strings that are not valid UTF-8 are
    /// written with U+FFFD in place of the bad bytes.
    [[nodiscard]] std::string encode() const;
    /// Parses a description. Every key but "volumeUUID", "mountPoint", "recordedSince", "checkSince",
    /// "collectedStamps" and "refreshPaths" is required, unknown keys are ignored; throws DecodeError for bad
    /// JSON, a missing key or a value of the wrong type, for collected stamps not one per collected path or
    /// not each null or a whole stamp (kind within ItemKind, nanoseconds below a second, seconds within the
    /// range "date" accepts, exactly one of "birth" and "change", a seal's digest and readings as written),
    /// and for a text nested deeper than maxDepth or holding more than maxElements values (checked while
    /// parsing, so a hostile file costs no more than that). The text is untrusted.
    [[nodiscard]] static SavedScanInfo decode(std::string_view json);
    /// `stamps` when they are one per path, else none: stamps are paired with paths by position only.
    [[nodiscard]] static std::vector<std::optional<CollectedStamp>>
    stampsFor(const std::vector<std::string>& paths, std::vector<std::optional<CollectedStamp>> stamps);

    friend bool operator==(const SavedScanInfo&, const SavedScanInfo&) = default;
};

} // namespace hv
