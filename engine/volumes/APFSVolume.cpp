/*
 * Converts volumes to and from JSON objects and hashes them for unordered containers. from_json
 * fills a local copy and moves it into the target only after every key has been read, so a throw
 * leaves the target as it was.
 */
#include "volumes/APFSVolume.h"

#include <nlohmann/json.hpp>

namespace hv {

void to_json(nlohmann::json& j, const APFSVolume& v) {
    j = nlohmann::json{
        {"bsdName", v.bsdName}, {"name", v.name}, {"roles", v.roles}, {"bytesInUse", v.bytesInUse}};
    if (v.mountPoint) j["mountPoint"] = *v.mountPoint;
}

void from_json(const nlohmann::json& j, APFSVolume& v) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "volume must be an object", &j);
    const nlohmann::json& bytes = j.at("bytesInUse");
    // get<uint64_t>() would turn -1 into 2^64-1 and 1.5 into 1: accept exact non-negative integers only.
    if (!bytes.is_number_unsigned())
        throw nlohmann::json::type_error::create(302, "bytesInUse must be a non-negative integer", &bytes);
    APFSVolume read;
    read.bsdName = j.at("bsdName").get<std::string>();
    read.name = j.at("name").get<std::string>();
    read.roles = j.at("roles").get<std::vector<std::string>>();
    read.bytesInUse = bytes.get<uint64_t>();
    if (const auto it = j.find("mountPoint"); it != j.end()) read.mountPoint = it->get<std::string>();
    v = std::move(read);
}

} // namespace hv

size_t std::hash<hv::APFSVolume>::operator()(const hv::APFSVolume& v) const noexcept {
    size_t h = 0;
    // Each field is mixed into the running value with the 64-bit golden-ratio constant and shifts
    // of the current hash, so the order of fields changes the result.
    const auto combine = [&h](size_t value) { h ^= value + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    const std::hash<std::string> str;
    combine(str(v.bsdName));
    combine(str(v.name));
    combine(v.roles.size());
    for (const auto& role : v.roles)
        combine(str(role));
    combine(std::hash<uint64_t>{}(v.bytesInUse));
    // Adding 1 keeps a present mount point whose string hash is 0 apart from an absent one.
    combine(v.mountPoint ? str(*v.mountPoint) + 1 : 0);
    return h;
}
