/*
 * Converts SavedScanInfo to and from a JSON text with nlohmann::json. encode writes every field
 * and adds the optional ones only when they are set. decode parses under a callback that limits
 * nesting depth and value count. It then reads each field through small helpers, and each helper
 * throws DecodeError naming the key on a wrong type or range. File system times are stored exactly
 * as [seconds, nanoseconds] pairs, while "date" is a double offset from referenceDateUnixSeconds.
 */
#include "archive/SavedScanInfo.h"

#include "base/WallTime.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace hv {

using nlohmann::json;

namespace {

/// Far beyond any real time; keeps the conversion to the clock's 64-bit nanoseconds defined.
constexpr int64_t maxUnixSeconds = 9'000'000'000;
constexpr uint64_t nanosecondsPerSecond = 1'000'000'000;

// Every decode failure goes through here, so callers only ever see DecodeError with this prefix.
[[noreturn]] void fail(const std::string& why) {
    throw SavedScanInfo::DecodeError("saved scan description: " + why);
}

// Used for required keys. Optional keys are looked up with find at the call site and skipped when
// absent.
const json& field(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) fail(std::string("missing \"") + key + "\"");
    return *it;
}

std::string text(const json& value, const char* key) {
    if (!value.is_string()) fail(std::string("\"") + key + "\" is not a string");
    return value.get<std::string>();
}

// The unsigned test comes first because is_number_integer is also true for unsigned values, and
// 2^63 read as int64_t would come out negative instead of being rejected.
int64_t integer(const json& value, const char* key) {
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX))
        fail(std::string("\"") + key + "\" is out of range");
    if (!value.is_number_integer()) fail(std::string("\"") + key + "\" is not an integer");
    return value.get<int64_t>();
}

// nlohmann stores non-negative integers as unsigned, so this accepts 0 and up and rejects
// negatives and fractions.
uint64_t unsignedInteger(const json& value, const char* key) {
    if (!value.is_number_unsigned()) fail(std::string("\"") + key + "\" is not an unsigned integer");
    return value.get<uint64_t>();
}

std::vector<std::string> texts(const json& value, const char* key) {
    if (!value.is_array()) fail(std::string("\"") + key + "\" is not an array");
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const json& item : value)
        out.push_back(text(item, key));
    return out;
}

/// A time as the file system gives it, exact (a double would round away the nanoseconds).
struct Instant {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
};

json instantJson(Instant t) {
    return json::array({t.seconds, t.nanoseconds});
}

// Out-of-range parts are rejected, not normalized. [1, 1000000000] fails instead of becoming [2,
// 0].
Instant instant(const json& value, const char* key) {
    if (!value.is_array() || value.size() != 2)
        fail(std::string("\"") + key + "\" is not [seconds, nanoseconds]");
    const int64_t seconds = integer(value[0], key);
    const uint64_t nanoseconds = unsignedInteger(value[1], key);
    if (seconds < -maxUnixSeconds || seconds > maxUnixSeconds || nanoseconds >= nanosecondsPerSecond)
        fail(std::string("\"") + key + "\" is out of range");
    return {seconds, uint32_t(nanoseconds)};
}

// For example, half a second before the epoch is stored as [-1, 500000000].
json timePointJson(std::chrono::system_clock::time_point at) {
    // Floored, so that a time before the epoch still has nanoseconds within [0, 1 s).
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    return instantJson({seconds.count(), uint32_t((sinceEpoch - seconds).count())});
}

std::chrono::system_clock::time_point timePoint(const json& value, const char* key) {
    const Instant at = instant(value, key);
    return wallTime(at.seconds, at.nanoseconds);
}

// A missing stamp becomes null instead of being dropped, so the array keeps one entry per
// collected path.
json collectedStampJson(const std::optional<CollectedStamp>& entry) {
    if (!entry) return nullptr;
    const ObjectStamp& stamp = entry->stamp;
    json out = {
        {"device", stamp.identity.device}, {"inode", stamp.identity.inode}, {"kind", unsigned(stamp.kind)}};
    // Exactly one of "birth" or "change" plus "size" is written, which is the same choice
    // collectedStamp requires when it reads the stamp back.
    if (stamp.hasBirth) {
        out["birth"] = instantJson({stamp.birthSeconds, stamp.birthNanoseconds});
    } else {
        out["change"] = instantJson({stamp.changeSeconds, stamp.changeNanoseconds});
        out["size"] = stamp.size;
    }
    out["collectedAt"] = timePointJson(entry->collectedAt);
    if (entry->seal) {
        // Each byte becomes two lowercase hex digits, high nibble first. The decoder accepts
        // lowercase only.
        static constexpr char hex[] = "0123456789abcdef";
        std::string digest;
        for (const uint8_t byte : entry->seal->digest) {
            digest += hex[byte >> 4];
            digest += hex[byte & 15];
        }
        json readings = json::array();
        for (const auto& [index, at] : entry->seal->readings)
            readings.push_back(json::array({index, at}));
        out["seal"] = {{"digest", digest}, {"readings", std::move(readings)}};
    }
    return out;
}

// The text must hold two digits per digest byte. Each pair is joined high nibble first, so "a3"
// becomes the byte 0xa3.
ContentsSeal contentsSeal(const json& value) {
    if (!value.is_object()) fail("\"seal\" is not an object");
    ContentsSeal seal;
    const std::string digest = text(field(value, "digest"), "digest");
    if (digest.size() != 2 * seal.digest.size()) fail("\"digest\" is not 64 hexadecimal digits");
    // fail never returns, so the lambda cannot fall off its end. Uppercase digits are rejected.
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        fail("\"digest\" is not 64 hexadecimal digits");
    };
    for (size_t i = 0; i < seal.digest.size(); ++i)
        seal.digest[i] = uint8_t(nibble(digest[2 * i]) << 4 | nibble(digest[2 * i + 1]));
    const json& readings = field(value, "readings");
    if (!readings.is_array()) fail("\"readings\" is not an array");
    for (const json& reading : readings) {
        if (!reading.is_array() || reading.size() != 2) fail("a reading is not [entry, nanoseconds]");
        const uint64_t index = unsignedInteger(reading[0], "readings");
        // Entry indices must fit in 32 bits and strictly increase, so an unsorted or repeated
        // index fails the decode.
        if (index > UINT32_MAX || (!seal.readings.empty() && index <= seal.readings.back().first))
            fail("\"readings\" are not in entry order");
        seal.readings.emplace_back(uint32_t(index), integer(reading[1], "readings"));
    }
    return seal;
}

std::optional<CollectedStamp> collectedStamp(const json& value) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_object()) fail("a collected stamp is neither null nor an object");
    CollectedStamp out;
    ObjectStamp& stamp = out.stamp;
    stamp.identity.device = unsignedInteger(field(value, "device"), "device");
    stamp.identity.inode = unsignedInteger(field(value, "inode"), "inode");
    const uint64_t kind = unsignedInteger(field(value, "kind"), "kind");
    if (kind > uint64_t(ItemKind::other)) fail("\"kind\" is out of range");
    stamp.kind = ItemKind(kind);
    const auto birth = value.find("birth");
    const auto change = value.find("change");
    // The stamp fails both when the two keys are present and when neither is.
    if ((birth == value.end()) == (change == value.end()))
        fail("a collected stamp needs exactly one of \"birth\" and \"change\"");
    stamp.hasBirth = birth != value.end();
    if (stamp.hasBirth) {
        // ObjectStamp::fromStatx keeps no size beside a birth time; one read here would never match.
        if (value.contains("size")) fail("\"size\" beside \"birth\"");
        const Instant born = instant(*birth, "birth");
        stamp.birthSeconds = born.seconds;
        stamp.birthNanoseconds = born.nanoseconds;
    } else {
        const Instant changed = instant(*change, "change");
        stamp.changeSeconds = changed.seconds;
        stamp.changeNanoseconds = changed.nanoseconds;
        stamp.size = unsignedInteger(field(value, "size"), "size");
    }
    out.collectedAt = timePoint(field(value, "collectedAt"), "collectedAt");
    // The seal is optional, and out.seal stays empty when the key is absent.
    if (const auto seal = value.find("seal"); seal != value.end()) out.seal = contentsSeal(*seal);
    return out;
}

} // namespace

// date is written as a double of seconds from referenceDateUnixSeconds, so unlike the [seconds,
// nanoseconds] pairs it is not exact.
std::string SavedScanInfo::encode() const {
    using Seconds = std::chrono::duration<double>;
    const double seconds = std::chrono::duration_cast<Seconds>(date.time_since_epoch()).count() -
                           double(referenceDateUnixSeconds);
    json volumes = json::array();
    for (const APFSVolume& v : otherVolumes)
        volumes.push_back(v);
    json out = {{"format", format},
                {"rootPath", rootPath},
                {"date", seconds},
                {"totalBytes", totalBytes},
                {"nodeCount", nodeCount},
                {"restrictedCount", restrictedCount},
                {"restrictedPaths", restrictedPaths},
                {"fixedSizeMountPoints", fixedSizeMountPoints},
                {"otherVolumes", std::move(volumes)},
                {"collectedPaths", collectedPaths}};
    // Unset optionals are left out entirely, and decode treats a missing key as unset.
    if (volumeUUID) out["volumeUUID"] = *volumeUUID;
    if (recordedSince) out["recordedSince"] = timePointJson(*recordedSince);
    if (checkSince) out["checkSince"] = timePointJson(*checkSince);
    if (!collectedStamps.empty()) {
        json stamps = json::array();
        for (const std::optional<CollectedStamp>& entry : collectedStamps)
            stamps.push_back(collectedStampJson(entry));
        out["collectedStamps"] = std::move(stamps);
    }
    if (!refreshPaths.empty()) out["refreshPaths"] = refreshPaths;
    // Compact output. With the replace handler, invalid UTF-8 in a string becomes U+FFFD instead
    // of making dump throw.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<std::optional<CollectedStamp>>
SavedScanInfo::stampsFor(const std::vector<std::string>& paths,
                         std::vector<std::optional<CollectedStamp>> stamps) {
    // A list of the wrong length is dropped whole, because stamps are matched to paths by
    // position.
    if (stamps.size() != paths.size()) stamps.clear();
    return stamps;
}

SavedScanInfo SavedScanInfo::decode(std::string_view text_) {
    // The limits are checked as the parser goes, so neither deep nesting nor a flood of values is ever
    // built up in memory first.
    uint64_t elements = 0;
    // Every event except key, object_end and array_end counts once. So each scalar counts once and
    // each object or array counts once at its start, toward maxElements.
    const json::parser_callback_t limit = [&](int depth, json::parse_event_t event, json&) {
        if (depth >= maxDepth) throw SavedScanInfo::DecodeError("saved scan description: nested too deeply");
        if (event != json::parse_event_t::key && event != json::parse_event_t::object_end &&
            event != json::parse_event_t::array_end && ++elements > maxElements)
            throw SavedScanInfo::DecodeError("saved scan description: too many values");
        return true;
    };
    // With exceptions off, malformed text gives a discarded value, and that value is reported as
    // "not JSON".
    const json doc = json::parse(text_.begin(), text_.end(), limit, false);
    if (doc.is_discarded()) fail("not JSON");
    if (!doc.is_object()) fail("not an object");
    SavedScanInfo info;
    info.format = integer(field(doc, "format"), "format");
    info.rootPath = text(field(doc, "rootPath"), "rootPath");
    const json& date = field(doc, "date");
    // is_number also admits integers, which get<double> converts. NaN and infinity are rejected.
    if (!date.is_number() || !std::isfinite(date.get<double>())) fail("\"date\" is not a number");
    const std::chrono::duration<double> sinceEpoch(date.get<double>() + double(referenceDateUnixSeconds));
    // The range is checked before the conversion to the clock's duration, which could otherwise
    // overflow.
    if (std::fabs(sinceEpoch.count()) > double(maxUnixSeconds)) fail("\"date\" is out of range");
    info.date = std::chrono::system_clock::time_point(
        std::chrono::round<std::chrono::system_clock::duration>(sinceEpoch));
    info.totalBytes = unsignedInteger(field(doc, "totalBytes"), "totalBytes");
    info.nodeCount = unsignedInteger(field(doc, "nodeCount"), "nodeCount");
    if (const auto it = doc.find("volumeUUID"); it != doc.end()) info.volumeUUID = text(*it, "volumeUUID");
    info.restrictedCount = integer(field(doc, "restrictedCount"), "restrictedCount");
    info.restrictedPaths = texts(field(doc, "restrictedPaths"), "restrictedPaths");
    const json& mounts = field(doc, "fixedSizeMountPoints");
    if (!mounts.is_object()) fail("\"fixedSizeMountPoints\" is not an object");
    for (const auto& [path, bytes] : mounts.items())
        info.fixedSizeMountPoints.emplace(path, unsignedInteger(bytes, "fixedSizeMountPoints"));
    const json& volumes = field(doc, "otherVolumes");
    if (!volumes.is_array()) fail("\"otherVolumes\" is not an array");
    for (const json& v : volumes) {
        // A json::exception from converting the volume becomes DecodeError, so one exception type
        // leaves decode.
        try {
            info.otherVolumes.push_back(v.get<APFSVolume>());
        } catch (const json::exception& e) {
            fail(std::string("bad volume: ") + e.what());
        }
    }
    info.collectedPaths = texts(field(doc, "collectedPaths"), "collectedPaths");
    if (const auto it = doc.find("recordedSince"); it != doc.end())
        info.recordedSince = timePoint(*it, "recordedSince");
    if (const auto it = doc.find("checkSince"); it != doc.end())
        info.checkSince = timePoint(*it, "checkSince");
    if (const auto it = doc.find("collectedStamps"); it != doc.end()) {
        // Stamps are read only after collectedPaths, so their count can be checked against it.
        if (!it->is_array()) fail("\"collectedStamps\" is not an array");
        // Matched to the paths by position: a list of another length could pair an item with another's stamp.
        if (it->size() != info.collectedPaths.size())
            fail("\"collectedStamps\" is not one per collected path");
        info.collectedStamps.reserve(it->size());
        for (const json& entry : *it)
            info.collectedStamps.push_back(collectedStamp(entry));
    }
    if (const auto it = doc.find("refreshPaths"); it != doc.end())
        info.refreshPaths = texts(*it, "refreshPaths");
    return info;
}

} // namespace hv
