#include "archive/ScanStore.h"
#include "TestSupport.h"
#include "base/AvailableMemory.h"
#include "delete/ContentsSeal.h"
#include "tree/TreeWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <span>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

using namespace hv;
using hv::test::at;
using hv::test::buildTree;
using hv::test::Spec;
using hv::test::TempDir;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::chrono::system_clock::time_point sinceReference(double seconds) {
    return std::chrono::system_clock::time_point(std::chrono::round<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds + SavedScanInfo::referenceDateUnixSeconds)));
}

SavedScanInfo sampleInfo(const std::string& root, std::optional<std::string> uuid = {}) {
    return SavedScanInfo{
        .rootPath = root,
        .date = sinceReference(800'000'000.25),
        .totalBytes = 360,
        .nodeCount = 7,
        .volumeUUID = std::move(uuid),
        .restrictedCount = 1,
        .restrictedPaths = {root + "/locked"},
        .fixedSizeMountPoints = {{root + "/mnt", 4096}},
        .otherVolumes = {APFSVolume{"sda2", "Home", {"Data"}, 1234, "/home"},
                         APFSVolume{"sda3", "sda3", {}, 0, {}}},
        .collectedPaths = {root + "/src/main.c"},
    };
}

std::unique_ptr<FileTree> sampleTree(const std::string& root) {
    return buildTree(root,
                     Spec::dir("r", {Spec::dir("src", {Spec::file("main.c", 300), Spec::file("util.h", 40)}),
                                     Spec::dir("locked", {}, NodeFlags::restricted), Spec::file("z", 20)}));
}

std::vector<std::string> shape(const FileTree& tree) {
    std::vector<std::string> out;
    std::vector<NodeRef> queue{tree.root()};
    for (size_t i = 0; i < queue.size(); ++i) {
        out.push_back(tree.pathBytes(queue[i]) + " " + std::to_string(tree.size(queue[i])) + " " +
                      std::to_string(tree.flags(queue[i]).rawValue));
        for (NodeRef c : tree.children(queue[i]))
            queue.push_back(c);
    }
    return out;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& p, std::string_view contents) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), std::streamsize(contents.size()));
}

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

void setAge(const fs::path& p, std::chrono::seconds age) {
    const auto when = std::chrono::system_clock::now() - age;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    const timespec times[2] = {{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)},
                               {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// A block-device node with the device number of `path`'s file system (needs CAP_MKNOD).
bool makeDeviceOf(const fs::path& node, const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && ::mknod(node.c_str(), S_IFBLK | 0600, st.st_dev) == 0;
}

/// Runs `save` in a child process that is killed (SIGKILL) as it enters its `step`-th call that renames or
/// removes a file, and returns whether it was killed there; false when the save finished first.
bool killAtStep(int step, const std::function<void()>& save) {
#if defined(__x86_64__)
    const pid_t child = ::fork();
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        try {
            save();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int seen = 0;
    bool entering = true;
    int signal = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(intptr_t(signal)));
        signal = 0;
        if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status)) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed on its own";
            return false;
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);
            continue;
        }
        if (entering) {
            user_regs_struct regs{};
            ::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
            const long call = long(regs.orig_rax);
            if ((call == SYS_rename || call == SYS_renameat || call == SYS_renameat2 || call == SYS_unlink ||
                 call == SYS_unlinkat) &&
                ++seen == step) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                return true;
            }
        }
        entering = !entering;
    }
#else
    (void)step;
    (void)save;
    return false;
#endif
}

/// The scan the store saved before ids tied its two files together: the same description without them,
/// and the archive under the root's key alone, its first frame holding only the stream's size.
void makeOlderSave(const ScanStore& store, const FileTree& tree, const SavedScanInfo& info) {
    store.save(tree, info);
    const fs::path archive = store.archivePath(info.rootPath);
    std::string bytes = readFile(archive);
    bytes.erase(16, 8);
    bytes[4] = 8;
    fs::remove(archive);
    writeFile(store.directory() / (ScanStore::key(info.rootPath) + ".hvscan"), bytes);
    writeFile(store.infoPath(info.rootPath), info.encode());
}

/// Writes `info` as the description of `root`, still naming the archive the present one names.
void rewriteDescription(const ScanStore& store, const std::string& root, const SavedScanInfo& info) {
    nlohmann::json doc = nlohmann::json::parse(readFile(store.infoPath(root)));
    const nlohmann::json fields = nlohmann::json::parse(info.encode());
    for (const auto& [key, value] : fields.items())
        doc[key] = value;
    if (!info.volumeUUID) doc.erase("volumeUUID");
    writeFile(store.infoPath(root), doc.dump());
}

/// A change to a valid description, and whether the changed one still decodes.
struct DecodeCase {
    const char* what;
    std::function<void(nlohmann::json&)> change;
    bool accepted;
};

/// Each case's change applied to `valid`: decoded, or refused with DecodeError.
void expectDecodes(const nlohmann::json& valid, std::span<const DecodeCase> cases) {
    for (const DecodeCase& c : cases) {
        nlohmann::json j = valid;
        c.change(j);
        if (c.accepted) {
            EXPECT_NO_THROW((void)SavedScanInfo::decode(j.dump())) << c.what;
        } else {
            EXPECT_THROW((void)SavedScanInfo::decode(j.dump()), SavedScanInfo::DecodeError) << c.what;
        }
    }
}

} // namespace

TEST(ScanStore, KeysAreFnv1aIn16HexDigits) {
    EXPECT_EQ(ScanStore::key("/"), "af63a24c860189fe");
    EXPECT_EQ(ScanStore::key(""), "cbf29ce484222325");
    EXPECT_EQ(ScanStore::key("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(ScanStore::key("/home/ann/caf\xFF").size(), 16u);
}

TEST(SavedScanInfo, JsonHasTheFieldNamesAndRoundTrips) {
    const SavedScanInfo info = sampleInfo("/data", "1234-ABCD");
    const nlohmann::json doc = nlohmann::json::parse(info.encode());
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"collectedPaths", "date", "fixedSizeMountPoints", "format",
                                              "nodeCount", "otherVolumes", "restrictedCount",
                                              "restrictedPaths", "rootPath", "totalBytes", "volumeUUID"}));
    EXPECT_DOUBLE_EQ(doc["date"].get<double>(), 800'000'000.25);
    EXPECT_EQ(doc["format"], 1);
    EXPECT_EQ(doc["otherVolumes"][0]["mountPoint"], "/home");
    EXPECT_FALSE(doc["otherVolumes"][1].contains("mountPoint"));
    EXPECT_EQ(SavedScanInfo::decode(info.encode()), info);

    const SavedScanInfo noUUID = sampleInfo("/data");
    EXPECT_FALSE(nlohmann::json::parse(noUUID.encode()).contains("volumeUUID"));
    EXPECT_EQ(SavedScanInfo::decode(noUUID.encode()), noUUID);
}

TEST(SavedScanInfo, DecodeNeedsEveryKeyWithItsType) {
    using Json = nlohmann::json;
    const Json valid = Json::parse(sampleInfo("/data").encode());
    const DecodeCase cases[] = {
        {"unknown key", [](Json& j) { j["extra"] = 5; }, true},
        {"integral date", [](Json& j) { j["date"] = 3; }, true},
        {"missing format", [](Json& j) { j.erase("format"); }, false},
        {"missing rootPath", [](Json& j) { j.erase("rootPath"); }, false},
        {"missing date", [](Json& j) { j.erase("date"); }, false},
        {"missing collectedPaths", [](Json& j) { j.erase("collectedPaths"); }, false},
        {"missing otherVolumes", [](Json& j) { j.erase("otherVolumes"); }, false},
        {"format as text", [](Json& j) { j["format"] = "1"; }, false},
        {"negative totalBytes", [](Json& j) { j["totalBytes"] = -1; }, false},
        {"fractional nodeCount", [](Json& j) { j["nodeCount"] = 1.5; }, false},
        {"date as text", [](Json& j) { j["date"] = "yesterday"; }, false},
        {"path list with a number", [](Json& j) { j["restrictedPaths"] = Json::array({1}); }, false},
        {"volume without bytesInUse", [](Json& j) { j["otherVolumes"][0].erase("bytesInUse"); }, false},
        {"mount size as text", [](Json& j) { j["fixedSizeMountPoints"]["/x"] = "1"; }, false},
        {"uuid as number", [](Json& j) { j["volumeUUID"] = 5; }, false},
    };
    expectDecodes(valid, cases);
    EXPECT_THROW((void)SavedScanInfo::decode("{not json"), SavedScanInfo::DecodeError);
    EXPECT_THROW((void)SavedScanInfo::decode("[]"), SavedScanInfo::DecodeError);
}

TEST(SavedScanInfo, CollectedStampsRoundTripExactly) {
    const auto at = [](int64_t seconds, int64_t nanoseconds) {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
    };
    SavedScanInfo info = sampleInfo("/data");
    info.collectedPaths = {"/data/born", "/data/changed", "/data/unstamped"};
    // Nanoseconds a double cannot hold beside today's seconds, an inode number past INT64_MAX and times
    // before the epoch.
    const ObjectStamp born{.identity = {66307, 0xFFFF'FFFF'FFFF'FFF0},
                           .kind = ItemKind::folder,
                           .hasBirth = true,
                           .birthSeconds = 1'700'000'000,
                           .birthNanoseconds = 123'456'789};
    const ObjectStamp changed{.identity = {2049, 42},
                              .kind = ItemKind::other,
                              .changeSeconds = -86'400,
                              .changeNanoseconds = 999'999'999,
                              .size = uint64_t(1) << 40};
    hv::ContentsSeal seal{.digest = {}, .readings = {{0, 1'700'000'000'123'456'789}, {4, INT64_MIN}}};
    seal.digest[0] = 0x01;
    seal.digest[31] = 0xab;
    info.collectedStamps = {CollectedStamp{born, at(1'700'000'100, 987'654'321), seal},
                            CollectedStamp{changed, at(-2, 500'000'000)}, std::nullopt};
    nlohmann::json doc = nlohmann::json::parse(info.encode());
    // The written form, which later builds read back.
    EXPECT_EQ(doc["collectedStamps"], nlohmann::json::parse(R"([
        {"device": 66307, "inode": 18446744073709551600, "kind": 1, "birth": [1700000000, 123456789],
         "collectedAt": [1700000100, 987654321],
         "seal": {"digest": "01000000000000000000000000000000000000000000000000000000000000ab",
                  "readings": [[0, 1700000000123456789], [4, -9223372036854775808]]}},
        {"device": 2049, "inode": 42, "kind": 3, "change": [-86400, 999999999], "size": 1099511627776,
         "collectedAt": [-2, 500000000]},
        null])"));
    EXPECT_EQ(SavedScanInfo::decode(info.encode()), info);

    // Written before stamps were kept: nothing known of any item.
    doc.erase("collectedStamps");
    const SavedScanInfo older = SavedScanInfo::decode(doc.dump());
    EXPECT_EQ(older.collectedPaths, info.collectedPaths);
    EXPECT_TRUE(older.collectedStamps.empty());
}

TEST(SavedScanInfo, CollectedStampsAreOnePerPathAndEachWhole) {
    using Json = nlohmann::json;
    SavedScanInfo info = sampleInfo("/data");
    ASSERT_EQ(info.collectedPaths.size(), 1u);
    info.collectedStamps = {
        CollectedStamp{ObjectStamp{.identity = {2049, 42}, .kind = ItemKind::other, .changeSeconds = 5, .size = 7},
                       {},
                       hv::ContentsSeal{.digest = {}, .readings = {{0, 5}, {3, 9}}}}};
    const Json valid = Json::parse(info.encode());
    const auto stamp = [](Json& j) -> Json& { return j["collectedStamps"][0]; };
    const auto withBirth = [&](Json& j) {
        stamp(j).erase("change");
        stamp(j).erase("size");
        stamp(j)["birth"] = {-1, 0};
    };
    const DecodeCase cases[] = {
        {"as written", [](Json&) {}, true},
        {"no stamp taken", [&](Json& j) { stamp(j) = nullptr; }, true},
        {"no seal", [&](Json& j) { stamp(j).erase("seal"); }, true},
        {"a digest of 63 digits", [&](Json& j) { stamp(j)["seal"]["digest"] = std::string(63, '0'); }, false},
        {"a digest in capitals", [&](Json& j) { stamp(j)["seal"]["digest"] = std::string(64, 'A'); }, false},
        {"readings out of entry order",
         [&](Json& j) { stamp(j)["seal"]["readings"] = Json::parse("[[3, 9], [0, 5]]"); }, false},
        {"a reading of one number", [&](Json& j) { stamp(j)["seal"]["readings"][1] = Json::array({3}); },
         false},
        {"a seal without readings", [&](Json& j) { stamp(j)["seal"].erase("readings"); }, false},
        {"a seal as a number", [&](Json& j) { stamp(j)["seal"] = 5; }, false},
        {"a birth time before the epoch", withBirth, true},
        {"unknown key in a stamp", [&](Json& j) { stamp(j)["extra"] = 1; }, true},
        {"seconds at the edge of the date range",
         [&](Json& j) {
             stamp(j)["collectedAt"] = {-9'000'000'000, 0};
         },
         true},
        {"one stamp more than paths", [](Json& j) { j["collectedStamps"].push_back(nullptr); }, false},
        {"no stamps for the path", [](Json& j) { j["collectedStamps"] = Json::array(); }, false},
        {"stamps as an object", [](Json& j) { j["collectedStamps"] = Json::object(); }, false},
        {"stamp as a number", [&](Json& j) { stamp(j) = 5; }, false},
        {"kind 9", [&](Json& j) { stamp(j)["kind"] = 9; }, false},
        {"kind -1", [&](Json& j) { stamp(j)["kind"] = -1; }, false},
        {"change nanoseconds of a whole second", [&](Json& j) { stamp(j)["change"][1] = 1'000'000'000; },
         false},
        {"collectedAt nanoseconds of a whole second",
         [&](Json& j) { stamp(j)["collectedAt"][1] = 1'000'000'000; }, false},
        {"collectedAt past the date range", [&](Json& j) { stamp(j)["collectedAt"][0] = 9'000'000'001; },
         false},
        {"change before the date range", [&](Json& j) { stamp(j)["change"][0] = -9'000'000'001; }, false},
        {"both birth and change",
         [&](Json& j) {
             stamp(j).erase("size");
             stamp(j)["birth"] = {1, 0};
         },
         false},
        {"neither birth nor change", [&](Json& j) { stamp(j).erase("change"); }, false},
        {"size beside birth",
         [&](Json& j) {
             withBirth(j);
             stamp(j)["size"] = 7;
         },
         false},
        {"change without size", [&](Json& j) { stamp(j).erase("size"); }, false},
        {"missing device", [&](Json& j) { stamp(j).erase("device"); }, false},
        {"missing collectedAt", [&](Json& j) { stamp(j).erase("collectedAt"); }, false},
        {"device as text", [&](Json& j) { stamp(j)["device"] = "2049"; }, false},
        {"negative inode", [&](Json& j) { stamp(j)["inode"] = -1; }, false},
        {"fractional size", [&](Json& j) { stamp(j)["size"] = 1.5; }, false},
        {"change as one number", [&](Json& j) { stamp(j)["change"] = 5; }, false},
        {"change of three numbers",
         [&](Json& j) {
             stamp(j)["change"] = {5, 0, 0};
         },
         false},
        {"change seconds as text", [&](Json& j) { stamp(j)["change"][0] = "5"; }, false},
        {"negative nanoseconds", [&](Json& j) { stamp(j)["collectedAt"][1] = -1; }, false},
    };
    expectDecodes(valid, cases);
}

TEST(ScanStore, SaveAndLoadRoundTripInPrivateFiles) {
    TempDir tmp;
    // No room reserve: the round trip must not depend on the free space of the machine running the test.
    const ScanStore store(tmp.path() / "share/Halvenmoor/Scans", 0);
    auto tree = sampleTree("/data");
    tree->remove(at(*tree, "src/util.h"));
    const SavedScanInfo info = sampleInfo("/data");

    // The snapshot is taken where the tree lives; the save may then run anywhere.
    const TreeArchive::Snapshot snapshot({{"/data", tree.get()}});
    store.save(snapshot, info);

    const std::string k = ScanStore::key("/data");
    const std::string archive = store.archivePath("/data").filename().string();
    EXPECT_TRUE(archive.starts_with(k + ".") && archive.ends_with(".hvscan")) << archive;
    EXPECT_EQ(listing(store.directory()), (std::vector<std::string>{archive, k + ".json"}));
    EXPECT_EQ(modeOf(store.directory()), 0700u);
    EXPECT_EQ(modeOf(tmp.path() / "share/Halvenmoor"), 0700u);
    EXPECT_EQ(modeOf(store.archivePath("/data")), 0600u);
    EXPECT_EQ(modeOf(store.infoPath("/data")), 0600u);
    EXPECT_EQ(store.info("/data"), info);

    auto back = store.loadTree("/data");
    EXPECT_EQ(back->rootPathBytes(), "/data");
    std::vector<std::string> expected = shape(*tree);
    expected.erase(std::find(expected.begin(), expected.end(), "/data/src/util.h 40 64"));
    expected[0] = "/data 320 1"; // the rebuilt root: a plain folder named after the path
    EXPECT_EQ(shape(*back), expected);

    // A second save replaces both files.
    SavedScanInfo later = info;
    later.totalBytes = 999;
    store.save(*back, later);
    EXPECT_EQ(store.info("/data"), later);
    EXPECT_EQ(listing(store.directory()).size(), 2u);
    EXPECT_THROW(store.save(snapshot, sampleInfo("/other")), std::invalid_argument);
}

TEST(ScanStore, OffersOnlyValidSavedScans) {
    TempDir tmp;
    const fs::path dir = tmp.mkdir("Scans");
    const fs::path root = tmp.mkdir("root");
    const fs::path devices = tmp.mkdir("devices");
    const fs::path byUUID = tmp.mkdir("by-uuid");
    const bool devicesWork = makeDeviceOf(devices / "vol", root);
    if (devicesWork) fs::create_symlink("../devices/vol", byUUID / "AAAA-1111");

    ScanStore store(dir, 0);
    store.setUUIDDirectory(byUUID);
    const std::string path = root.string();
    auto tree = sampleTree(path);

    const struct {
        const char* what;
        std::function<void(SavedScanInfo&)> info;
        bool keepArchive;
        bool needsDevices;
        bool offered;
    } cases[] = {
        {"valid, no UUID", [](SavedScanInfo&) {}, true, false, true},
        {"format 2", [](SavedScanInfo& i) { i.format = 2; }, true, false, false},
        {"other root (hash collision)", [&](SavedScanInfo& i) { i.rootPath = path + "x"; }, true, false,
         false},
        {"archive missing", [](SavedScanInfo&) {}, false, false, false},
        {"same UUID", [](SavedScanInfo& i) { i.volumeUUID = "AAAA-1111"; }, true, true, true},
        {"other UUID", [](SavedScanInfo& i) { i.volumeUUID = "BBBB-2222"; }, true, true, false},
    };
    for (const auto& c : cases) {
        if (c.needsDevices && !devicesWork) continue;
        store.deleteAll();
        SavedScanInfo info = sampleInfo(path);
        store.save(*tree, info);
        c.info(info);
        rewriteDescription(store, path, info);
        if (!c.keepArchive) fs::remove(store.archivePath(path));
        EXPECT_EQ(store.info(path).has_value(), c.offered) << c.what;
    }
    // With the volume's UUID unknown, a stored UUID is accepted.
    store.setUUIDDirectory(tmp.path() / "missing");
    store.deleteAll();
    store.save(*tree, sampleInfo(path, "BBBB-2222"));
    EXPECT_TRUE(store.info(path).has_value());
    // A sidecar that is not JSON is not offered.
    writeFile(store.infoPath(path), "{");
    EXPECT_FALSE(store.info(path).has_value());
    if (!devicesWork) GTEST_SKIP() << "no mknod: UUID rows skipped";
}

TEST(ScanStore, VolumeUUIDIsTheNameOfThePathsBlockDevice) {
    TempDir tmp;
    const fs::path byUUID = tmp.mkdir("by-uuid");
    const fs::path devices = tmp.mkdir("devices");
    if (!makeDeviceOf(devices / "vol", tmp.path())) GTEST_SKIP() << "no mknod";
    ASSERT_EQ(::mknod((devices / "other").c_str(), S_IFBLK | 0600, makedev(250, 250)), 0);
    fs::create_symlink("../devices/other", byUUID / "0000-OTHER");
    fs::create_symlink("../devices/vol", byUUID / "6f1c-UUID");
    EXPECT_EQ(ScanStore::volumeUUID(tmp.path().string(), byUUID), "6f1c-UUID");
    EXPECT_EQ(ScanStore::volumeUUID((tmp.path() / "nothing").string(), byUUID), std::nullopt);
    fs::remove(byUUID / "6f1c-UUID");
    EXPECT_EQ(ScanStore::volumeUUID(tmp.path().string(), byUUID), std::nullopt);
}

TEST(ScanStore, RoomCheck) {
    TempDir tmp;
    ScanStore store(tmp.path() / "not/yet/Scans", 1000);
    fs::path probed;
    std::optional<int64_t> answer;
    store.setCapacityProbe([&](const fs::path& p) {
        probed = p;
        return answer;
    });
    const struct {
        std::optional<int64_t> capacity;
        uint64_t nodes;
        bool room;
    } cases[] = {
        {1000 + 48 * 10, 10, true},     {1000 + 48 * 10 - 1, 10, false}, {std::nullopt, 10, true},
        {INT64_MAX, UINT64_MAX, false}, {INT64_MAX, 1000, true},
    };
    for (const auto& c : cases) {
        answer = c.capacity;
        EXPECT_EQ(store.hasRoom(c.nodes), c.room) << c.capacity.value_or(-1) << " for " << c.nodes;
    }
    EXPECT_EQ(probed, tmp.path()); // the nearest existing ancestor
}

// Whatever stops a save, the scan saved before it stays offered and loads as it was; nothing half-written
// is left behind.
TEST(ScanStore, AFailedSaveLeavesTheEarlierScanInPlace) {
    const struct {
        const char* name;
        std::function<void(ScanStore&)> arrange;
        std::function<void()> undo;
        std::optional<ScanStore::Error::Kind> kind; // nothing: a system error
    } cases[] = {
        {"no room",
         [](ScanStore& store) {
             store.setReservedFreeSpace(1 << 20);
             store.setCapacityProbe([](const fs::path&) { return std::optional<int64_t>(1 << 20); });
         },
         [] {}, ScanStore::Error::Kind::fileWriteOutOfSpace},
        {"a write fails",
         [](ScanStore&) {
             // Files may not grow past 20 bytes: the archive's write fails (EFBIG, its signal ignored).
             ::signal(SIGXFSZ, SIG_IGN);
             rlimit limit{};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = 20;
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         [] {
             rlimit limit{};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = limit.rlim_max;
             ::setrlimit(RLIMIT_FSIZE, &limit);
             ::signal(SIGXFSZ, SIG_DFL);
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        ScanStore store(tmp.path() / "Scans", 0);
        auto earlier = sampleTree("/data");
        const SavedScanInfo earlierInfo = sampleInfo("/data");
        store.save(*earlier, earlierInfo);
        auto later = sampleTree("/data");
        later->remove(at(*later, "src"));
        SavedScanInfo laterInfo = earlierInfo;
        laterInfo.totalBytes = 20;
        c.arrange(store);
        std::optional<ScanStore::Error::Kind> thrown;
        bool threw = false;
        try {
            store.save(*later, laterInfo);
        } catch (const ScanStore::Error& e) {
            threw = true;
            thrown = e.kind();
        } catch (const std::system_error&) {
            threw = true;
        }
        c.undo();
        EXPECT_TRUE(threw);
        EXPECT_EQ(thrown, c.kind);
        EXPECT_EQ(store.info("/data"), earlierInfo);
        store.setCapacityProbe({});
        EXPECT_EQ(shape(*store.loadTree("/data")).size(), shape(*earlier).size());
        const std::string k = ScanStore::key("/data");
        EXPECT_EQ(listing(store.directory()),
                  (std::vector<std::string>{store.archivePath("/data").filename().string(), k + ".json"}));
    }
}

// A tree may claim far more nodes than it holds (a saved scan read from a hostile file): the room a save
// needs is that of the records it writes.
TEST(ScanStore, RoomIsCheckedForTheRecordsWrittenNotForAClaimedCount) {
    TempDir tmp;
    ScanStore store(tmp.path() / "Scans", 1000);
    store.setCapacityProbe([](const fs::path&) { return std::optional<int64_t>(1000 + 48 * 10); });
    auto tree = buildTree("/r", Spec::dir("r", {Spec::file("f", 5)}));
    TreeWriter(*tree).record(tree->root()).descendantCount = 0xFFFFFFFF;
    SavedScanInfo info = sampleInfo("/r");
    info.nodeCount = uint64_t(tree->descendantCount(tree->root())) + 1;
    store.save(*tree, info);
    auto back = store.loadTree("/r");
    EXPECT_EQ(back->descendantCount(back->root()), 1u);
    EXPECT_EQ(back->size(back->root()), 5u);
}

TEST(ScanStore, FailedRenameReportsThePosixErrorAndLeavesNothingHalfWritten) {
    TempDir tmp;
    const ScanStore store(tmp.path() / "Scans", 0);
    auto tree = sampleTree("/data");
    store.save(*tree, sampleInfo("/data"));
    const std::string earlierArchive = store.archivePath("/data").filename().string();
    // Something that rename() cannot replace sits where the description goes.
    fs::remove(store.infoPath("/data"));
    fs::create_directories(store.infoPath("/data") / "blocker");
    try {
        store.save(*tree, sampleInfo("/data"));
        FAIL() << "rename over a folder succeeded";
    } catch (const ScanStore::Error& e) {
        EXPECT_EQ(e.kind(), ScanStore::Error::Kind::fileWriteUnknown);
        EXPECT_EQ(e.errorNumber(), EISDIR);
    }
    const std::string k = ScanStore::key("/data");
    // No .partial file, and no new archive that nothing names; the earlier one is untouched.
    EXPECT_EQ(listing(store.directory()), (std::vector<std::string>{earlierArchive, k + ".json"}));
    EXPECT_EQ(store.info("/data"), std::nullopt);
}

TEST(ScanStore, DamagedArchivesAreReportedNotLoaded) {
    TempDir tmp;
    ScanStore store(tmp.path() / "Scans", 0);
    auto tree = sampleTree("/data");
    store.save(*tree, sampleInfo("/data"));
    const fs::path archive = store.archivePath("/data");
    const std::string good = readFile(archive);
    using Kind = ScanStore::Error::Kind;
    auto flipped = [&](size_t at) {
        std::string bad = good;
        bad[at] = char(bad[at] ^ 0x10);
        return bad;
    };
    const struct {
        const char* what;
        std::string bytes;
        Kind kind;
    } cases[] = {
        {"flipped payload byte", flipped(good.size() / 2), Kind::corrupt},
        {"flipped checksum byte", flipped(good.size() - 1), Kind::corrupt},
        {"cut in half", good.substr(0, good.size() / 2), Kind::corrupt},
        {"not zstd", "HVT1\0\0\0\0", Kind::corrupt},
    };
    for (const auto& c : cases) {
        writeFile(archive, c.bytes);
        try {
            (void)store.loadTree("/data");
            ADD_FAILURE() << c.what << " loaded";
        } catch (const ScanStore::Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
        }
    }

    // Decompressing to nothing, or an empty file: no entry (an older version's archive, without a save id).
    std::string emptyFrame(64, '\0');
    emptyFrame.resize(ZSTD_compress(emptyFrame.data(), emptyFrame.size(), "", 0, 3));
    writeFile(store.infoPath("/data"), sampleInfo("/data").encode());
    const fs::path older = store.archivePath("/data");
    for (const std::string& bytes : {emptyFrame, std::string()}) {
        writeFile(older, bytes);
        try {
            (void)store.loadTree("/data");
            ADD_FAILURE() << "empty archive loaded";
        } catch (const TreeArchive::ArchiveError& e) {
            EXPECT_EQ(e.kind(), TreeArchive::ArchiveError::Kind::truncated);
        }
    }

    // Another root's archive under this key, and an archive larger than the cap.
    writeFile(older, good);
    fs::copy_file(older, store.archivePath("/other"));
    EXPECT_THROW(
        {
            try {
                (void)store.loadTree("/other");
            } catch (const ScanStore::Error& e) {
                EXPECT_EQ(e.kind(), Kind::wrongRoot);
                throw;
            }
        },
        ScanStore::Error);
    store.setMaxArchiveBytes(64);
    EXPECT_THROW(
        {
            try {
                (void)store.loadTree("/data");
            } catch (const TreeArchive::ArchiveError& e) {
                EXPECT_EQ(e.kind(), TreeArchive::ArchiveError::Kind::tooLarge);
                throw;
            }
        },
        TreeArchive::ArchiveError);
    EXPECT_THROW((void)store.loadTree("/missing"), std::system_error);
}

TEST(ScanStore, PruningAndClearing) {
    TempDir tmp;
    const ScanStore store(tmp.path() / "Scans", 0);
    auto tree = sampleTree("/t");
    const auto now = std::chrono::system_clock::now();
    const auto cutoff = now - 24h;
    auto saveDated = [&](const std::string& root, std::chrono::system_clock::time_point date) {
        SavedScanInfo info = sampleInfo(root);
        info.date = date;
        store.save(TreeArchive::Snapshot({{root, tree.get()}}), info);
    };
    saveDated("/fresh", now - 1h);
    saveDated("/stale", now - 25h);
    saveDated("/broken", now);
    writeFile(store.infoPath("/broken"), "not json");
    saveDated("/orphan", now - 48h);
    const std::string orphanArchive = store.archivePath("/orphan").filename().string();
    fs::remove(store.infoPath("/orphan"));
    const fs::path dir = store.directory();
    writeFile(dir / "a.hvscan.1.0000ABCD.partial", "");
    setAge(dir / "a.hvscan.1.0000ABCD.partial", 2h);
    writeFile(dir / "b.hvscan.1.0000ABCD.partial", "");
    setAge(dir / "b.hvscan.1.0000ABCD.partial", 10min);
    writeFile(dir / "notes.txt", "");

    store.deleteScans(cutoff);
    const std::string fresh = ScanStore::key("/fresh");
    std::vector<std::string> kept{store.archivePath("/fresh").filename().string(), fresh + ".json",
                                  orphanArchive, "b.hvscan.1.0000ABCD.partial", "notes.txt"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(listing(dir), kept);

    // updateInfo writes only beside an existing archive.
    SavedScanInfo changed = sampleInfo("/fresh");
    changed.collectedPaths = {"/fresh/x"};
    store.updateInfo(changed);
    EXPECT_EQ(store.info("/fresh"), changed);
    store.updateInfo(sampleInfo("/nothing"));
    EXPECT_FALSE(fs::exists(store.infoPath("/nothing")));

    store.deleteAll();
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"b.hvscan.1.0000ABCD.partial", "notes.txt"}));
    const ScanStore nowhere(tmp.path() / "missing", 0);
    nowhere.deleteAll();
    nowhere.deleteScans(cutoff);
    nowhere.deleteScan("/x");
}

TEST(ScanStore, StandardFollowsTheXdgDataHome) {
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::optional<std::string> xdg = savedXdg ? std::optional<std::string>(savedXdg) : std::nullopt;
    const std::optional<std::string> home = savedHome ? std::optional<std::string>(savedHome) : std::nullopt;
    ::setenv("HOME", "/home/ann", 1);
    const struct {
        const char* xdg;
        const char* expected;
    } cases[] = {
        {"/data/xdg", "/data/xdg/Halvenmoor/Scans"},
        {"relative/xdg", "/home/ann/.local/share/Halvenmoor/Scans"},
        {nullptr, "/home/ann/.local/share/Halvenmoor/Scans"},
    };
    for (const auto& c : cases) {
        if (c.xdg)
            ::setenv("XDG_DATA_HOME", c.xdg, 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        const ScanStore store = ScanStore::standard();
        EXPECT_EQ(store.directory(), fs::path(c.expected));
        EXPECT_EQ(store.reservedFreeSpace(), 2'147'483'648);
    }
    EXPECT_EQ(ScanStore::standard("Other").directory().filename(), "Scans");
    xdg ? (void)::setenv("XDG_DATA_HOME", xdg->c_str(), 1) : (void)::unsetenv("XDG_DATA_HOME");
    home ? (void)::setenv("HOME", home->c_str(), 1) : (void)::unsetenv("HOME");
}

TEST(ScanStore, FifosAndLinksInTheFolderAreNeitherWaitedOnNorFollowed) {
    TempDir tmp;
    const ScanStore store(tmp.path() / "Scans", 0);
    auto tree = sampleTree("/data");
    store.save(*tree, sampleInfo("/data"));
    const fs::path elsewhere = tmp.mkdir("elsewhere");
    fs::copy_file(store.archivePath("/data"), elsewhere / "a.hvscan");
    fs::copy_file(store.infoPath("/data"), elsewhere / "a.json");

    // Before, a FIFO named like a saved scan blocked info, loadTree and the pruning at start-up for good.
    const struct {
        const char* what;
        std::function<void(const fs::path& at, const fs::path& good)> make;
        int loadError;
    } cases[] = {
        {"FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         ENODEV},
        {"link", [](const fs::path& at, const fs::path& good) { fs::create_symlink(good, at); }, ELOOP},
    };
    for (const auto& c : cases) {
        store.save(*tree, sampleInfo("/data"));
        fs::remove(store.infoPath("/data"));
        c.make(store.infoPath("/data"), elsewhere / "a.json");
        EXPECT_FALSE(store.info("/data").has_value()) << c.what;

        store.save(*tree, sampleInfo("/data"));
        fs::remove(store.archivePath("/data"));
        c.make(store.archivePath("/data"), elsewhere / "a.hvscan");
        EXPECT_FALSE(store.info("/data").has_value()) << c.what;
        try {
            (void)store.loadTree("/data");
            ADD_FAILURE() << c.what << " loaded";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), c.loadError) << c.what;
        }

        // Pruning treats an unreadable description as undecodable; the targets of links stay.
        fs::remove(store.archivePath("/data"));
        fs::remove(store.infoPath("/data"));
        c.make(store.infoPath("/data"), elsewhere / "a.json");
        store.deleteScans(std::chrono::system_clock::now() - 24h);
        EXPECT_FALSE(fs::exists(fs::symlink_status(store.infoPath("/data")))) << c.what;
        EXPECT_TRUE(fs::exists(elsewhere / "a.json")) << c.what;
    }
}

TEST(ScanStore, FolderMustBeTheUsersOwnAndPrivate) {
    TempDir tmp;
    auto tree = sampleTree("/data");

    // The user's own folder left open to others is made private on first use.
    const fs::path open = tmp.mkdir("open");
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    const ScanStore own(open, 0);
    own.save(*tree, sampleInfo("/data"));
    EXPECT_EQ(modeOf(open), 0700u);
    EXPECT_TRUE(own.info("/data").has_value());

    // A link in place of the folder is refused, even to a private folder of the user's.
    const ScanStore linked(tmp.path() / "link", 0);
    fs::create_symlink(open, linked.directory());
    EXPECT_FALSE(linked.info("/data").has_value());
    EXPECT_THROW((void)linked.loadTree("/data"), std::system_error);
    EXPECT_THROW(linked.save(*tree, sampleInfo("/data")), std::system_error);
    linked.deleteAll();
    EXPECT_TRUE(fs::exists(own.archivePath("/data")));

    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
    // Another user's folder is never written into nor read, whatever its mode.
    const fs::path foreign = tmp.mkdir("foreign");
    fs::copy_file(own.archivePath("/data"), foreign / fs::path(own.archivePath("/data")).filename());
    fs::copy_file(own.infoPath("/data"), foreign / fs::path(own.infoPath("/data")).filename());
    for (const fs::path& p : {foreign / fs::path(own.archivePath("/data")).filename(),
                              foreign / fs::path(own.infoPath("/data")).filename(), foreign})
        ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(foreign.c_str(), 0777), 0);
    const ScanStore theirs(foreign, 0);
    const auto before = listing(foreign);
    try {
        theirs.save(*tree, sampleInfo("/data"));
        ADD_FAILURE() << "saved into another user's folder";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EPERM);
    }
    EXPECT_FALSE(theirs.info("/data").has_value());
    EXPECT_THROW((void)theirs.loadTree("/data"), std::system_error);
    theirs.updateInfo(sampleInfo("/data"));
    theirs.deleteScans(std::chrono::system_clock::now() + 24h);
    theirs.deleteAll();
    EXPECT_EQ(listing(foreign), before);
    EXPECT_EQ(modeOf(foreign), 0777u);
}

TEST(ScanStore, HostileArchivesAreRefusedWithoutAllocating) {
    TempDir tmp;
    ScanStore store(tmp.path() / "Scans", 0);
    // Archives without a save id, as older versions wrote them: nothing but their own bytes is checked.
    makeOlderSave(store, *sampleTree("/data"), sampleInfo("/data"));
    auto compressed = [](const std::string& raw, bool declareSize) {
        ZSTD_CCtx* cctx = ZSTD_createCCtx();
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, declareSize ? 1 : 0);
        std::string out(ZSTD_compressBound(raw.size()), '\0');
        out.resize(ZSTD_compress2(cctx, out.data(), out.size(), raw.data(), raw.size()));
        ZSTD_freeCCtx(cctx);
        return out;
    };
    // "HVT1", one entry, then a path of 4 GiB - 1 bytes of which a few arrived: this asked for 4 GiB.
    std::string hugePath("HVT1\x01\0\0\0\xFF\xFF\xFF\xFF", 12);
    hugePath += "/data/and-then-nothing";
    // A right path, then a node count no stream of the declared size can hold.
    std::string hugeCount("HVT1\x01\0\0\0\x05\0\0\0/data", 17);
    hugeCount += std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x0F", 8) + std::string(40, 'x');
    std::string good = readFile(store.archivePath("/data"));
    using Kind = TreeArchive::ArchiveError::Kind;
    const struct {
        const char* what;
        std::string file;
        std::optional<Kind> kind; // nothing: ScanStore::Error corrupt
    } cases[] = {
        {"huge path length", compressed(hugePath, true), Kind::malformed},
        {"huge node count", compressed(hugeCount, true), Kind::tooLarge},
        {"no declared size", compressed(hugePath, false), std::nullopt},
        {"two frames", good + good, std::nullopt},
    };
    for (const auto& c : cases) {
        writeFile(store.archivePath("/data"), c.file);
        try {
            (void)store.loadTree("/data");
            ADD_FAILURE() << c.what << " loaded";
        } catch (const TreeArchive::ArchiveError& e) {
            EXPECT_EQ(std::optional(e.kind()), c.kind) << c.what << ": " << e.what();
        } catch (const ScanStore::Error& e) {
            EXPECT_FALSE(c.kind.has_value()) << c.what << ": " << e.what();
            EXPECT_EQ(e.kind(), ScanStore::Error::Kind::corrupt) << c.what;
        }
    }
}

TEST(SavedScanInfo, DeepOrFloodedDescriptionsAreRefusedWhileParsing) {
    const std::string valid = sampleInfo("/data").encode();
    auto withExtra = [&](const std::string& value) {
        return valid.substr(0, valid.size() - 1) + ",\"extra\":" + value + "}";
    };
    // Unknown keys are ignored, nested up to the limit (the outer object is the first level).
    const size_t inner = SavedScanInfo::maxDepth - 1;
    EXPECT_NO_THROW(
        (void)SavedScanInfo::decode(withExtra(std::string(inner, '[') + std::string(inner, ']'))));
    const std::string deep = std::string(inner + 1, '[') + std::string(inner + 1, ']');
    std::string flood = "[0";
    for (uint64_t i = 0; i < SavedScanInfo::maxElements; ++i)
        flood += ",0";
    flood += "]";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        // 60 MB of "[" took 4.5 GB before the parser gave up.
        {"60 MB of brackets", std::string(60'000'000, '[')},
        {"nesting one past the limit", withExtra(deep)},
        {"a million and two values", withExtra(flood)},
    };
    for (const auto& c : cases)
        EXPECT_THROW((void)SavedScanInfo::decode(c.text), SavedScanInfo::DecodeError) << c.what;
}

TEST(ScanStore, LargeArchivesDecompressAheadOfTheReader) {
    TempDir tmp;
    const ScanStore store(tmp.path() / "Scans", 0);
    std::vector<Spec> files;
    for (int i = 0; i < 200'000; ++i)
        files.push_back(Spec::file("file-number-" + std::to_string(i), uint64_t(i)));
    auto tree = buildTree("/big", Spec::dir("big", {Spec::dir("d", std::move(files)), Spec::file("z", 1)}));
    const TreeArchive::Snapshot snapshot({{"/big", tree.get()}});
    ASSERT_GT(snapshot.streamSize(), 4u << 20); // the size from which the store reads ahead
    SavedScanInfo info = sampleInfo("/big");
    store.save(snapshot, info);
    EXPECT_EQ(shape(*store.loadTree("/big")), shape(*tree));

    // Damage is found by the decompressing thread and reported to the caller all the same: a bad checksum
    // once the last record is in; damage in the middle may also show first as records that make no sense.
    const std::string good = readFile(store.archivePath("/big"));
    for (const size_t at : {good.size() / 2, good.size() - 1}) {
        std::string bad = good;
        bad[at] = char(bad[at] ^ 0x10);
        writeFile(store.archivePath("/big"), bad);
        try {
            (void)store.loadTree("/big");
            ADD_FAILURE() << "damaged at " << at << " but loaded";
        } catch (const ScanStore::Error& e) {
            EXPECT_EQ(e.kind(), ScanStore::Error::Kind::corrupt) << at;
        } catch (const TreeArchive::ArchiveError& e) {
            EXPECT_NE(at, good.size() - 1) << e.what();
        }
    }
}

// A save killed at any point leaves a pair that belongs together: the earlier description with the earlier
// tree, or the new one with the new tree; and the next save sweeps whatever the killed one left.
TEST(ScanStore, ASaveKilledAtAnyStepLeavesOneWholeScan) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the kill follows x86-64 system calls";
#endif
    auto earlier = sampleTree("/data");
    auto later = sampleTree("/data");
    later->remove(at(*later, "src"));
    const SavedScanInfo earlierInfo = sampleInfo("/data");
    SavedScanInfo laterInfo = earlierInfo;
    laterInfo.totalBytes = 20;
    laterInfo.collectedPaths = {"/data/z"};
    // Each tree as a completed save brings it back.
    auto reloaded = [](const FileTree& tree, const SavedScanInfo& info) {
        TempDir elsewhere;
        const ScanStore store(elsewhere.path() / "Scans", 0);
        store.save(tree, info);
        return shape(*store.loadTree(info.rootPath));
    };
    const std::vector<std::string> earlierShape = reloaded(*earlier, earlierInfo);
    const std::vector<std::string> laterShape = reloaded(*later, laterInfo);
    const struct {
        const char* what;
        std::function<void(const ScanStore&)> saveEarlier;
    } starts[] = {
        {"after a save", [&](const ScanStore& store) { store.save(*earlier, earlierInfo); }},
        {"after a save of an older version",
         [&](const ScanStore& store) { makeOlderSave(store, *earlier, earlierInfo); }},
    };
    const std::string k = ScanStore::key("/data");
    for (const auto& start : starts) {
        bool finished = false;
        for (int step = 1; !finished && step < 20; ++step) {
            SCOPED_TRACE(std::string(start.what) + ", killed at step " + std::to_string(step));
            TempDir tmp;
            const ScanStore store(tmp.path() / "Scans", 0);
            start.saveEarlier(store);
            ASSERT_EQ(shape(*store.loadTree("/data")), earlierShape);
            finished = !killAtStep(step, [&] { store.save(*later, laterInfo); });

            const std::optional<SavedScanInfo> offered = store.info("/data");
            ASSERT_TRUE(offered.has_value());
            ASSERT_TRUE(*offered == earlierInfo || *offered == laterInfo);
            EXPECT_EQ(shape(*store.loadTree("/data")), *offered == earlierInfo ? earlierShape : laterShape);
            if (finished) {
                EXPECT_EQ(*offered, laterInfo);
            }

            store.save(*earlier, earlierInfo);
            const std::vector<std::string> files = listing(store.directory());
            ASSERT_EQ(files.size(), 2u);
            EXPECT_EQ(files[1], k + ".json");
            EXPECT_EQ(fs::path(files[0]).extension(), ".hvscan");
            EXPECT_EQ(shape(*store.loadTree("/data")), earlierShape);
        }
        EXPECT_TRUE(finished);
    }
}

// A description and an archive of different saves are never offered or loaded as one scan.
TEST(ScanStore, AnArchiveOfAnotherSaveIsNotTakenForItsDescriptions) {
    TempDir tmp;
    const ScanStore store(tmp.path() / "Scans", 0);
    auto earlier = sampleTree("/data");
    auto later = sampleTree("/data");
    later->remove(at(*later, "src"));
    store.save(*earlier, sampleInfo("/data"));
    const std::string earlierArchive = readFile(store.archivePath("/data"));
    store.save(*later, sampleInfo("/data"));
    writeFile(store.archivePath("/data"), earlierArchive);
    EXPECT_FALSE(store.info("/data").has_value());
    try {
        (void)store.loadTree("/data");
        ADD_FAILURE() << "loaded";
    } catch (const ScanStore::Error& e) {
        EXPECT_EQ(e.kind(), ScanStore::Error::Kind::corrupt) << e.what();
    }
}

namespace {

/// An archive file of `folders` folders of `files` files each, every folder's files named alike: a few
/// hundred kilobytes of zstd for millions of records. Its first frame names the save `id`; without one it is
/// an older version's archive.
std::string manyNodesArchive(uint32_t folders, uint32_t files, std::optional<uint64_t> id) {
    using Bytes = std::string;
    auto put = [](Bytes& out, auto v) {
        for (size_t i = 0; i < sizeof(v); ++i)
            out.push_back(char(uint64_t(v) >> (8 * i)));
    };
    auto record = [&](Bytes& out, const std::string& name, uint64_t size, uint16_t flags, uint32_t children) {
        put(out, uint16_t(name.size()));
        out += name;
        put(out, size);
        put(out, flags);
        put(out, children);
        put(out, children);
    };
    Bytes head = "HVT1";
    put(head, uint32_t(1));
    put(head, uint32_t(5));
    head += "/data";
    put(head, uint64_t(1) + folders + uint64_t(folders) * files);
    Bytes top;
    {
        Bytes root;
        put(root, uint16_t(4));
        root += "data";
        put(root, uint64_t(folders) * files);
        put(root, uint16_t(NodeFlags::directory.rawValue));
        put(root, folders);
        put(root, uint32_t(folders + folders * files));
        top = root;
    }
    for (uint32_t f = 0; f < folders; ++f)
        record(top, "d" + std::to_string(f), files, NodeFlags::directory.rawValue, files);
    Bytes block;
    for (uint32_t i = 0; i < files; ++i)
        record(block, "f" + std::to_string(i), 1, 0, 0);
    const uint64_t total = head.size() + top.size() + uint64_t(block.size()) * folders;

    std::string out;
    auto put32 = [&](uint32_t v) { put(out, v); };
    put32(0x184D2A50);
    put32(id ? 16 : 8);
    put(out, total);
    if (id) put(out, *id);
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setPledgedSrcSize(cctx, total);
    std::string buffer(ZSTD_CStreamOutSize(), '\0');
    auto feed = [&](const Bytes& bytes, ZSTD_EndDirective mode) {
        ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
        for (;;) {
            ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
            const size_t left = ZSTD_compressStream2(cctx, &o, &in, mode);
            EXPECT_FALSE(ZSTD_isError(left));
            out.append(buffer.data(), o.pos);
            if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) return;
        }
    };
    feed(head, ZSTD_e_continue);
    feed(top, ZSTD_e_continue);
    for (uint32_t f = 0; f + 1 < folders; ++f)
        feed(block, ZSTD_e_continue);
    feed(block, ZSTD_e_end);
    ZSTD_freeCCtx(cctx);
    return out;
}

/// The save id in the first frame of a saved archive.
uint64_t saveIdOf(const std::string& archive) {
    uint64_t id = 0;
    for (int i = 7; i >= 0; --i)
        id = id << 8 | uint8_t(archive[16 + size_t(i)]);
    return id;
}

} // namespace

// A small archive that expands to millions of nodes is refused before they are built: past the records its
// description names, or past the memory the process can still take, with a text that says which.
TEST(ScanStore, LoadsAreBoundedByTheDescriptionAndByMemory) {
    TempDir tmp;
    const ScanStore store(tmp.path() / "Scans", 0);
    store.save(*sampleTree("/data"), sampleInfo("/data"));
    const fs::path archive = store.archivePath("/data");
    constexpr uint32_t folders = 2'000, files = 4'000; // 8 M records: 256 MiB of nodes alone
    const std::string crafted = manyNodesArchive(folders, files, saveIdOf(readFile(archive)));
    ASSERT_LT(crafted.size(), 4u << 20);
    writeFile(archive, crafted);

    // The description says 7 records.
    try {
        (void)store.loadTree("/data");
        ADD_FAILURE() << "loaded";
    } catch (const TreeArchive::ArchiveError& e) {
        EXPECT_EQ(e.kind(), TreeArchive::ArchiveError::Kind::tooLarge);
        EXPECT_NE(std::string(e.what()).find("were saved"), std::string::npos) << e.what();
    }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit and a sanitizer's shadow memory do not mix";
#endif
    // An older version's scan, whose description names no count; the process may take 192 MiB more.
    makeOlderSave(store, *sampleTree("/data"), sampleInfo("/data"));
    writeFile(store.archivePath("/data"), manyNodesArchive(folders, files, std::nullopt));
    const pid_t child = ::fork();
    if (child == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlimit limit{rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (192u << 20), RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &limit);
        try {
            (void)store.loadTree("/data");
            ::_exit(1);
        } catch (const TreeArchive::ArchiveError& e) {
            const bool said = std::string(e.what()).find("memory") != std::string::npos;
            ::_exit(e.kind() == TreeArchive::ArchiveError::Kind::tooLarge && said ? 0 : 2);
        } catch (const std::bad_alloc&) {
            ::_exit(3);
        } catch (...) {
            ::_exit(4);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the load died";
    // 1: loaded, 2: another refusal, 3: ran out of memory, 4: another error.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

/// A saved archive as an older version wrote it (no save id) of one entry of `nodeCount` records at "/data",
/// the records made one at a time by `record` (k from 0, the root first) and compressed as they come.
std::string generatedArchive(uint64_t nodeCount,
                             const std::function<void(uint64_t k, std::string&)>& record) {
    auto put = [](std::string& out, auto v) {
        for (size_t i = 0; i < sizeof(v); ++i)
            out.push_back(char(uint64_t(v) >> (8 * i)));
    };
    std::string head = "HVT2";
    put(head, uint32_t(1));
    put(head, uint32_t(5));
    head += "/data";
    put(head, uint64_t(7)); // the device its inodes belong to
    put(head, nodeCount);
    // The size goes ahead of the frame: measured by a first pass.
    uint64_t total = head.size();
    std::string one;
    for (uint64_t k = 0; k < nodeCount; ++k) {
        one.clear();
        record(k, one);
        total += one.size();
    }
    std::string out;
    put(out, uint32_t(0x184D2A50));
    put(out, uint32_t(8));
    put(out, total);
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setPledgedSrcSize(cctx, total);
    std::string buffer(ZSTD_CStreamOutSize(), '\0');
    auto feed = [&](const std::string& bytes, ZSTD_EndDirective mode) {
        ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
        for (;;) {
            ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
            const size_t left = ZSTD_compressStream2(cctx, &o, &in, mode);
            EXPECT_FALSE(ZSTD_isError(left));
            out.append(buffer.data(), o.pos);
            if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) return;
        }
    };
    std::string batch = head;
    for (uint64_t k = 0; k < nodeCount; ++k) {
        record(k, batch);
        if (batch.size() >= (1u << 20)) {
            feed(batch, ZSTD_e_continue);
            batch.clear();
        }
    }
    feed(batch, ZSTD_e_end);
    ZSTD_freeCCtx(cctx);
    return out;
}

void putRecord(std::string& out, std::string_view name, uint64_t size, NodeFlags flags, uint32_t children,
               uint32_t descendants, uint64_t inode) {
    auto put = [&](auto v) {
        for (size_t i = 0; i < sizeof(v); ++i)
            out.push_back(char(uint64_t(v) >> (8 * i)));
    };
    put(uint16_t(name.size()));
    out += name;
    put(size);
    put(flags.rawValue);
    put(children);
    put(descendants);
    put(inode);
}

/// How a reopen in a child process went under an address-space limit of `room` bytes past what the child
/// maps when it starts, and the refusal's text.
struct LimitedLoad {
    enum Outcome { loaded, refusedForMemory, otherRefusal, outOfMemory, otherError, died } outcome;
    std::string text;
};

/// `then`, when given, runs on the loaded tree under the same limit: the load counts as done once it returns.
LimitedLoad loadUnderLimit(const ScanStore& store, int64_t room,
                           const std::function<void(FileTree&)>& then = {}) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {LimitedLoad::otherError, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlimit as{rlim_t(int64_t(pages) * ::sysconf(_SC_PAGESIZE) + room), RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &as);
        auto leave = [&](LimitedLoad::Outcome outcome, const char* text) {
            (void)::write(pipe[1], text, std::strlen(text));
            ::_exit(int(outcome));
        };
        try {
            const std::unique_ptr<FileTree> tree = store.loadTree("/data");
            if (then) then(*tree);
            leave(LimitedLoad::loaded, "");
        } catch (const TreeArchive::ArchiveError& e) {
            const bool memory = e.kind() == TreeArchive::ArchiveError::Kind::tooLarge &&
                                std::string(e.what()).find("of memory") != std::string::npos;
            leave(memory ? LimitedLoad::refusedForMemory : LimitedLoad::otherRefusal, e.what());
        } catch (const std::bad_alloc&) {
            leave(LimitedLoad::outOfMemory, "");
        } catch (const std::exception& e) {
            leave(LimitedLoad::otherError, e.what());
        }
    }
    ::close(pipe[1]);
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = ::read(pipe[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, size_t(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return {LimitedLoad::died, "signal " + std::to_string(WTERMSIG(status))};
    return {LimitedLoad::Outcome(WEXITSTATUS(status)), text};
}

/// The number that follows the first `after` in `text`: " need " in "... need 12 MiB ..." gives 12.
std::optional<uint64_t> numberAfter(const std::string& text, const std::string& after) {
    const size_t at = text.find(after);
    if (at == std::string::npos) return std::nullopt;
    return std::stoull(text.substr(at + after.size()));
}

} // namespace

// The check before a reopen counts all the load holds at its peak, whatever the tree's shape: with room just
// past what it says the load needs, the load fits under a real address-space limit; just short of it, the
// load is refused with a text that says so.
TEST(ScanStore, ReopenFitsTheMemoryItsCheckCounts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit and a sanitizer's shadow memory do not mix";
#endif
    if (availableMemory().value_or(0) < (uint64_t(3) << 30)) GTEST_SKIP() << "needs 3 GiB of memory";
    // A folder in a folder in a folder...: a folder whose block is to come for every record.
    constexpr uint32_t chain = 6'000'000;
    // One folder of hard links to one file: a block as wide as the entry, a duplicate link every record.
    constexpr uint32_t links = 4'000'000;
    const NodeFlags dir = NodeFlags::directory;
    const struct {
        const char* what;
        uint64_t nodeCount;
        std::function<void(uint64_t, std::string&)> record;
    } cases[] = {
        {"chain of folders", chain,
         [&](uint64_t k, std::string& out) {
             const bool last = k + 1 == chain;
             putRecord(out, k == 0 ? "data" : "d", 0, last ? NodeFlags() : dir, last ? 0 : 1,
                       uint32_t(chain - 1 - k), k + 1);
         }},
        {"folder of hard links", links,
         [&](uint64_t k, std::string& out) {
             if (k == 0)
                 putRecord(out, "data", 4096, dir, links - 1, links - 1, 1);
             else
                 putRecord(out, "f" + std::to_string(k), k == 1 ? 4096 : 0,
                           k == 1 ? NodeFlags() : NodeFlags::hardLinkDuplicate, 0, 0, 2);
         }},
    };
    TempDir tmp;
    const ScanStore store(tmp.path() / "Scans", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeOlderSave(store, *sampleTree("/data"), sampleInfo("/data"));
        writeFile(store.archivePath("/data"), generatedArchive(c.nodeCount, c.record));
        // A first load with little room says how much the load needs and how much there was.
        constexpr int64_t probe = int64_t(128) << 20;
        const LimitedLoad first = loadUnderLimit(store, probe);
        ASSERT_EQ(first.outcome, LimitedLoad::refusedForMemory) << first.text;
        const std::optional<uint64_t> needed = numberAfter(first.text, " need ");
        const std::optional<uint64_t> room = numberAfter(first.text, " of memory, and ");
        ASSERT_TRUE(needed && room) << first.text;
        ASSERT_GT(*room, 0u) << first.text;
        // Both figures are rounded up to MiB: 2 MiB either side is past the rounding.
        const auto roomPast = [&](int64_t mib) { return probe + (mib << 20); };
        const LimitedLoad above = loadUnderLimit(store, roomPast(int64_t(*needed) - int64_t(*room) + 2));
        EXPECT_EQ(above.outcome, LimitedLoad::loaded) << "needs " << *needed << " MiB: " << above.text;
        const LimitedLoad below = loadUnderLimit(store, roomPast(int64_t(*needed) - int64_t(*room) - 2));
        EXPECT_EQ(below.outcome, LimitedLoad::refusedForMemory) << below.text;
    }
}

namespace {

/// Records of "/data" holding a folder "links" of `objects` files with `links` links each (the first of each
/// counted with 4 KiB, the others duplicates), then a folder "few" of one file.
std::function<void(uint64_t, std::string&)> linkedRecords(uint32_t objects, uint32_t links) {
    return [=](uint64_t k, std::string& out) {
        const uint32_t files = objects * links;
        const NodeFlags dir = NodeFlags::directory;
        const uint64_t bytes = uint64_t(objects) * 4096;
        if (k == 0) return putRecord(out, "data", bytes + 4096, dir, 2, files + 3, 1);
        if (k == 1) return putRecord(out, "links", bytes, dir, files, files, 2);
        if (k == 2) return putRecord(out, "few", 4096, dir, 1, 1, 3);
        if (k == 3 + files) return putRecord(out, "f", 4096, NodeFlags(), 0, 0, 4);
        const uint64_t i = k - 3;
        const bool first = i % links == 0;
        putRecord(out, "l" + std::to_string(i), first ? 4096 : 0,
                  first ? NodeFlags() : NodeFlags::hardLinkDuplicate, 0, 0, 100 + i / links);
    };
}

DirectoryEntry fileEntry(const std::string& name, uint64_t bytes, uint64_t inode) {
    DirectoryEntry e{name, false, false, false, bytes};
    e.device = 7;
    e.inode = inode;
    e.linkCount = 1;
    return e;
}

/// A saved scan of "/data" whose archive holds `objects` files of `links` hard links each.
void saveLinkedObjects(const ScanStore& store, uint32_t objects, uint32_t links) {
    makeOlderSave(store, *sampleTree("/data"), sampleInfo("/data"));
    writeFile(store.archivePath("/data"),
              generatedArchive(uint64_t(objects) * links + 4, linkedRecords(objects, links)));
}

} // namespace

// The first change after reopening a scan with many hard links fits the memory the reopen's check counted:
// the record of links is made by the load, whose check counts it. With room just past the check's figure, the
// load and a refresh of an unrelated folder both succeed (they used to die in a helper thread, or run out).
TEST(ScanStore, FirstChangeAfterAReopenFitsTheMemoryItsCheckCounts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit and a sanitizer's shadow memory do not mix";
#endif
    if (availableMemory().value_or(0) < (uint64_t(3) << 30)) GTEST_SKIP() << "needs 3 GiB of memory";
    // 6 M files, two links an object: the first change used to need 24 bytes a file and 56 an object more.
    constexpr uint32_t objects = 3'000'000, links = 2;
    TempDir tmp;
    const ScanStore store(tmp.path() / "Scans", 0);
    saveLinkedObjects(store, objects, links);
    constexpr int64_t probe = int64_t(128) << 20;
    const LimitedLoad first = loadUnderLimit(store, probe);
    ASSERT_EQ(first.outcome, LimitedLoad::refusedForMemory) << first.text;
    const std::optional<uint64_t> needed = numberAfter(first.text, " need ");
    const std::optional<uint64_t> room = numberAfter(first.text, " of memory, and ");
    ASSERT_TRUE(needed && room) << first.text;
    const auto refresh = [](FileTree& tree) {
        const RefreshResult r =
            tree.applyListing(DirectoryListing{{fileEntry("g", 8192, 5)}, true}, at(tree, "few"));
        if (r.sizeDelta != 4096 || tree.size(tree.root()) != uint64_t(objects + 2) * 4096)
            throw std::runtime_error("the refresh gave other totals");
    };
    const LimitedLoad above =
        loadUnderLimit(store, probe + ((int64_t(*needed) - int64_t(*room) + 2) << 20), refresh);
    EXPECT_EQ(above.outcome, LimitedLoad::loaded) << "needs " << *needed << " MiB: " << above.text;
}

// A refresh that drops many hard links keeps its undo per object, not per link: with 4 links an object,
// dropping them all needs less than 16 bytes a link beyond the tree, under a real address-space limit.
TEST(ScanStore, RefreshDroppingManyLinksNeedsLittleMemoryPerLink) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit and a sanitizer's shadow memory do not mix";
#endif
    if (availableMemory().value_or(0) < (uint64_t(3) << 30)) GTEST_SKIP() << "needs 3 GiB of memory";
    constexpr uint32_t objects = 1'000'000, links = 4;
    TempDir tmp;
    const ScanStore store(tmp.path() / "Scans", 0);
    saveLinkedObjects(store, objects, links);
    const pid_t child = ::fork();
    if (child == 0) {
        const std::unique_ptr<FileTree> tree = store.loadTree("/data");
        // A first change, unlimited: whatever a load leaves to be done is done.
        tree->applyListing(DirectoryListing{{fileEntry("f", 4096, 4)}, true}, at(*tree, "few"));
        DirectoryEntry few{"few", true, false, false, 0};
        few.device = 7;
        few.inode = 3;
        const DirectoryListing withoutLinks{{few}, true};
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t room = rlim_t(16) * objects * links + (rlim_t(16) << 20);
        const rlimit as{rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + room, RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &as);
        try {
            tree->applyListing(withoutLinks, tree->root());
            ::_exit(tree->size(tree->root()) == 4096 ? 0 : 1);
        } catch (const std::bad_alloc&) {
            ::_exit(3);
        } catch (...) {
            ::_exit(4);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the refresh died";
    // 1: other totals, 3: ran out of memory, 4: another error.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
