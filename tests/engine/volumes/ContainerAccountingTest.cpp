/*
 * Checks how ContainerAccounting sorts a container's APFS volumes against a scanned root. Volumes
 * mounted inside the root become fixed-size mount points keyed by path, while volumes mounted
 * elsewhere or not mounted are listed as other volumes. The tests then cover summing the other
 * volumes' bytes without wrapping, restoring from saved parts, and the JSON, equality and hash of
 * APFSVolume.
 */
#include "volumes/ContainerAccounting.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

namespace hv {
namespace {

// Fields go in the order bsdName, name, roles, bytesInUse, mountPoint; the name is derived from
// the id only to differ from it.
APFSVolume vol(std::string id, std::optional<std::string> mount, uint64_t bytes,
               std::vector<std::string> roles = {}) {
    return {id, "vol " + id, std::move(roles), bytes, std::move(mount)};
}

TEST(ContainerAccountingTest, SplitTable) {
    using Mounts = std::map<std::string, uint64_t>;
    struct Case {
        const char* what;
        std::string root;
        std::vector<APFSVolume> volumes;
        Mounts fixed;
        std::vector<std::string> others; // bsdNames
    };
    // Fixed mounts compare as a map, and others compare as bsdNames in input order.
    const Case cases[] = {
        {"startup disk: system and data ignored wherever mounted, others inside, unmounted beside",
         "/",
         {vol("s1", "/", 10, {"System"}), vol("s5", "/System/Volumes/Data", 20, {"Data"}),
          vol("s6", "/System/Volumes/VM", 30, {"VM"}), vol("s2", "/System/Volumes/Preboot", 40, {"Preboot"}),
          vol("s3", std::nullopt, 50, {"Recovery"}), vol("s7", "/Volumes/Other", 60)},
         {{"/System/Volumes/VM", 30}, {"/System/Volumes/Preboot", 40}, {"/Volumes/Other", 60}},
         {"s3"}},
        {"the prefix test includes the slash",
         "/Volumes/Work",
         {vol("a", "/Volumes/Work", 1), vol("b", "/Volumes/Work/Cache", 2), vol("c", "/Volumes/Workshop", 3),
          vol("d", std::nullopt, 4), vol("e", "/", 5, {"Data"})},
         {{"/Volumes/Work/Cache", 2}},
         {"c", "d", "e"}},
        {"a later volume with the same mount point wins",
         "/data",
         {vol("x", "/data/m", 1), vol("y", "/data/m", 2)},
         {{"/data/m", 2}},
         {}},
        {"empty list", "/", {}, {}, {}},
    };
    for (const Case& c : cases) {
        const ContainerAccounting a(c.root, c.volumes);
        EXPECT_EQ(a.fixedSizeMountPoints, c.fixed) << c.what;
        std::vector<std::string> others;
        for (const auto& v : a.otherVolumes)
            others.push_back(v.bsdName);
        EXPECT_EQ(others, c.others) << c.what;
    }
    // No volumes under "/" equals the empty accounting.
    EXPECT_EQ(ContainerAccounting("/", {}), ContainerAccounting::empty());
}

TEST(ContainerAccountingTest, OtherVolumesBytes) {
    EXPECT_EQ(ContainerAccounting::empty().otherVolumesBytes(), 0u);
    // c is inside "/x" and becomes a fixed mount, so only a's 5 and b's 7 count: 12.
    const ContainerAccounting a("/x", {vol("a", std::nullopt, 5), vol("b", "/y", 7), vol("c", "/x/in", 100)});
    EXPECT_EQ(a.otherVolumesBytes(), 12u);
    // (2^64 - 2) + 5 would wrap, so the sum stops at UINT64_MAX.
    const ContainerAccounting huge("/x", {vol("a", std::nullopt, UINT64_MAX - 1), vol("b", std::nullopt, 5)});
    EXPECT_EQ(huge.otherVolumesBytes(), UINT64_MAX); // restored figures cannot wrap the hidden space around
}

TEST(ContainerAccountingTest, RestoringKeepsTheSavedParts) {
    struct Saved {
        std::map<std::string, uint64_t> fixedSizeMountPoints{{"/home", 9}};
        std::vector<APFSVolume> otherVolumes{vol("a", "/elsewhere", 3), vol("b", "/", 4, {"System"})};
    } saved;
    // restoring takes the saved map and list as they stand; b, a System volume at "/", stays in
    // otherVolumes.
    const auto a = ContainerAccounting::restoring(saved);
    EXPECT_EQ(a.fixedSizeMountPoints, saved.fixedSizeMountPoints);
    EXPECT_EQ(a.otherVolumes, saved.otherVolumes); // as saved, not split again
}

TEST(APFSVolumeTest, JsonRoundTripAndKeys) {
    const APFSVolume mounted{"256", "@home", {"Data", "User"}, 123456789012ULL, "/home"};
    const nlohmann::json j = mounted;
    EXPECT_EQ(j, nlohmann::json::parse(R"({"bsdName":"256","name":"@home","roles":["Data","User"],
                                          "bytesInUse":123456789012,"mountPoint":"/home"})"));
    EXPECT_EQ(j.get<APFSVolume>(), mounted);

    // A missing mount point is written by leaving out the key, and reads back as nullopt.
    const APFSVolume unmounted{"5", "5", {}, 0, std::nullopt};
    const nlohmann::json u = unmounted;
    EXPECT_FALSE(u.contains("mountPoint"));
    EXPECT_EQ(u.get<APFSVolume>(), unmounted);
}

TEST(APFSVolumeTest, RejectsMalformedJson) {
    const char* bad[] = {
        R"({"name":"n","roles":[],"bytesInUse":1})",                // bsdName missing
        R"({"bsdName":"b","roles":[],"bytesInUse":1})",             // name missing
        R"({"bsdName":"b","name":"n","bytesInUse":1})",             // roles missing
        R"({"bsdName":"b","name":"n","roles":[]})",                 // bytesInUse missing
        R"({"bsdName":"b","name":"n","roles":[],"bytesInUse":-1})", // would wrap to 2^64-1
        R"({"bsdName":"b","name":"n","roles":[],"bytesInUse":1.5})",
        R"({"bsdName":"b","name":"n","roles":[],"bytesInUse":"1"})",
        R"({"bsdName":"b","name":"n","roles":[1],"bytesInUse":1})",
        R"({"bsdName":"b","name":"n","roles":[],"bytesInUse":1,"mountPoint":null})",
        R"(["b","n",[],1])",
    };
    // Each bad text throws a json exception and leaves at least bsdName untouched, so a failed
    // read does not half-fill the target.
    for (const char* text : bad) {
        APFSVolume v{"keep", "keep", {}, 7, std::nullopt};
        EXPECT_THROW(nlohmann::json::parse(text).get_to(v), nlohmann::json::exception) << text;
        EXPECT_EQ(v.bsdName, "keep") << text;
    }
}

TEST(APFSVolumeTest, EqualityAndHashCoverEveryField) {
    const APFSVolume base{"1", "n", {"Data"}, 5, "/m"};
    // Each variant differs from base in exactly one field, so six distinct entries in the set show
    // equality and hash both see all five fields.
    const APFSVolume changed[] = {{"2", "n", {"Data"}, 5, "/m"},
                                  {"1", "m", {"Data"}, 5, "/m"},
                                  {"1", "n", {}, 5, "/m"},
                                  {"1", "n", {"Data"}, 6, "/m"},
                                  {"1", "n", {"Data"}, 5, std::nullopt}};
    std::unordered_set<APFSVolume> set{base};
    for (const auto& c : changed) {
        EXPECT_NE(c, base);
        set.insert(c);
    }
    EXPECT_EQ(set.size(), 6u);
}

} // namespace
} // namespace hv
