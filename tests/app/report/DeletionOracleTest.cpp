// The deletion oracle: a random tree on a real file system, in which every object carries an id of its own,
// is scanned, changed by a random script around the collect (and around folder refreshes), and emptied
// through the real report model, deleter and Trash. Afterwards the ids tell whether anything went that the
// tree had not recorded as that very object when it last read the object's folder, whether what was collected
// and left alone did go, and whether "freed" is what the disk lost.
//
// The oracle keeps its own account of what the tree records: a full picture of the disk when the scan ran,
// and at each refresh the folder's entries as listed then (a subfolder that keeps its inode number keeps what
// was recorded below it, a new one is read whole), exactly as the refresh rules of the tree say.
//
// Each file system runs 150 rounds, seeds 1 to 150. More rounds, other seeds, or one round again (its seed is
// printed when it fails): HV_ORACLE_ROUNDS (rounds per file system), HV_ORACLE_SEED (the first seed);
// HV_ORACLE_VERBOSE=1 prints every round's script, HV_ORACLE_DUMP=1 the oracle's account and the disk before
// each emptying. For example:
//   HV_ORACLE_ROUNDS=5000 HV_ORACLE_SEED=1000 build/bin/app_model_tests --gtest_filter='DeletionOracle.*'
//   HV_ORACLE_SEED=189 HV_ORACLE_ROUNDS=1 HV_ORACLE_VERBOSE=1 app_model_tests --gtest_filter='*.OnThe*'
#include "SystemFixtures.h"
#include "TestSupport.h"
#include "delete/ObjectStamp.h"
#include "fakes/EventWait.h"
#include "fakes/ModelHarness.h"
#include "model/LiveUpdater.h"
#include "model/LiveUpdaterFactory.h"
#include "model/PreferenceKeys.h"
#include "model/Source.h"
#include "platform/linux/EngineItemDeleter.h"
#include "report/ReportModel.h"
#include "scan/DiskScanner.h"
#include "tree/FileTree.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using hv::DeletionMode;
using hv::ReportModel;
using namespace std::chrono_literals;

namespace {

enum class Kind { file, folder, link };

Kind kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return Kind::folder;
    if (S_ISLNK(mode)) return Kind::link;
    return Kind::file;
}

/// One object as a walk of the disk found it.
struct Seen {
    uint64_t id = 0; ///< 0: an object without an id (none of the oracle's)
    Kind kind = Kind::file;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t allocated = 0; ///< allocated bytes
};

/// Path below the top of a walk ("" is the top itself, "a/b" below it) -> the object there.
using Picture = std::map<std::string, Seen>;

bool isAtOrBelow(const std::string& path, const std::string& item) {
    return item.empty() || path == item ||
           (path.size() > item.size() && path.starts_with(item) && path[item.size()] == '/');
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

/// The ids of one file system's objects: a regular file carries its id at the start of its content, a folder
/// in the extended attribute user.hvid where the file system keeps one; a symbolic link (and a folder
/// elsewhere) is known by the device, inode number and kind it had when the oracle made it, which only the
/// oracle reuses while a round runs (emptying makes nothing in the folders walked).
class IdDisk {
public:
    explicit IdDisk(const fs::path& probeIn) {
        const fs::path probe = probeIn / ".hv-xattr-probe";
        fs::create_directory(probe);
        m_xattrs = ::setxattr(probe.c_str(), "user.hvid", "0", 1, 0) == 0;
        fs::remove(probe);
    }
    [[nodiscard]] bool keepsFolderIds() const { return m_xattrs; }

    uint64_t writeFile(const fs::path& path, size_t size) {
        const uint64_t id = m_next++;
        char header[32];
        const int n =
            std::snprintf(header, sizeof header, "HVID%020llu\n", static_cast<unsigned long long>(id));
        std::string content(header, size_t(n));
        if (size > content.size()) content.append(size - content.size(), char('a' + id % 26));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (fd < 0) return 0;
        const bool written = ::write(fd, content.data(), content.size()) == ssize_t(content.size());
        ::close(fd);
        return written ? id : 0;
    }
    uint64_t makeFolder(const fs::path& path) {
        if (::mkdir(path.c_str(), 0755) != 0) return 0;
        const uint64_t id = m_next++;
        const std::string text = std::to_string(id);
        if (!m_xattrs || ::setxattr(path.c_str(), "user.hvid", text.data(), text.size(), 0) != 0)
            remember(path, Kind::folder, id);
        return id;
    }
    uint64_t makeLink(const fs::path& target, const fs::path& path) {
        if (::symlink(target.c_str(), path.c_str()) != 0) return 0;
        const uint64_t id = m_next++;
        remember(path, Kind::link, id);
        return id;
    }

    /// Every object at and below `top` (nothing when it is not there), links not followed.
    [[nodiscard]] Picture picture(const fs::path& top) const {
        Picture out;
        struct stat st {};
        if (::lstat(top.c_str(), &st) != 0) return out;
        out[""] = seen(top, st);
        if (!S_ISDIR(st.st_mode)) return out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(top, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (::lstat(it->path().c_str(), &st) != 0) continue;
            out[it->path().lexically_relative(top).string()] = seen(it->path(), st);
        }
        return out;
    }

private:
    void remember(const fs::path& path, Kind kind, uint64_t id) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0)
            m_byKey[{uint64_t(st.st_dev), uint64_t(st.st_ino), int(kind)}] = id;
    }
    [[nodiscard]] Seen seen(const fs::path& path, const struct stat& st) const {
        Seen s{0, kindOf(st.st_mode), uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_blocks) * 512};
        if (s.kind == Kind::file) {
            char header[26] = {};
            const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
            if (fd >= 0) {
                if (::read(fd, header, 25) == 25 && std::string_view(header, 4) == "HVID")
                    s.id = std::strtoull(header + 4, nullptr, 10);
                ::close(fd);
            }
            return s;
        }
        if (s.kind == Kind::folder && m_xattrs) {
            char text[32] = {};
            if (::lgetxattr(path.c_str(), "user.hvid", text, sizeof text - 1) > 0) {
                s.id = std::strtoull(text, nullptr, 10);
                return s;
            }
        }
        if (const auto it = m_byKey.find({s.device, s.inode, int(s.kind)}); it != m_byKey.end())
            s.id = it->second;
        return s;
    }

    bool m_xattrs = false;
    uint64_t m_next = 1;
    std::map<std::tuple<uint64_t, uint64_t, int>, uint64_t> m_byKey;
};

/// What one round found wrong: a kind of fault (the summary groups by it) and what happened.
struct Finding {
    std::string kind;
    std::string detail;
};

/// One round: its own folder with the scanned folder `scan` and a folder `out` beside it, the random script
/// and the oracle's account of what the tree records.
struct Round {
    Round(uint64_t s, const fs::path& folder, IdDisk& d) : seed(s), rng(s), base(folder), disk(d) {}

    uint64_t seed;
    std::mt19937_64 rng;
    fs::path base;
    IdDisk& disk;
    [[nodiscard]] fs::path root() const { return base / "scan"; }
    [[nodiscard]] fs::path out() const { return base / "out"; }

    /// What the tree records, by path below the scanned folder, as of each folder's last reading.
    Picture record;
    /// For each path collected: the id the tree recorded there then (0: none), and whether anything was
    /// there on disk.
    std::map<std::string, std::pair<uint64_t, bool>> collectedAs;
    /// Ids whose object (or, for a folder, its entries) an operation changed.
    std::set<uint64_t> touched;
    /// Ids made by the script, with the step that made them.
    std::map<uint64_t, std::string> madeBy;
    /// Paths the script named (collects favour them).
    std::vector<std::string> named;
    std::vector<std::string> log;
    bool collected = false;                ///< the collect has happened (for madeBy)
    std::unique_ptr<hv::FileTree> scanned; ///< until its source shows it
    std::shared_ptr<hv::Source> source;
    ReportModel* report = nullptr; ///< the source's, held by the app model
    std::string focus;             ///< the folder most of the script works in
    int outNames = 0;

    size_t below(size_t n) { return n == 0 ? 0 : size_t(rng() % n); }
    bool chance(int percent) { return int(rng() % 100) < percent; }
    size_t someSize() {
        switch (below(4)) {
        case 0:
            return 25 + below(200);
        case 1:
            return 4096 + below(3) * 4096;
        case 2:
            return 10'000 + below(30'000);
        default:
            return 1 + below(9000);
        }
    }
    void made(uint64_t id, const std::string& what) {
        if (id != 0) madeBy[id] = what + (collected ? " (after the collect)" : " (before the collect)");
    }

    // ---- the tree ----
    void generate() {
        fs::create_directories(base);
        disk.makeFolder(root());
        disk.makeFolder(out());
        const int folders = 2 + int(below(3));
        for (int f = 0; f < folders; ++f) {
            const std::string name = "d" + std::to_string(f);
            fillFolder(root() / name, int(below(3)));
        }
        for (int i = 0; i < 2; ++i)
            disk.writeFile(root() / ("top" + std::to_string(i)), someSize());
        fillFolder(out() / "keep", 1);
        disk.writeFile(out() / "o1", someSize());
        disk.writeFile(out() / "o2", someSize());
        focus = "d" + std::to_string(below(size_t(folders)));
    }
    void fillFolder(const fs::path& folder, int depth) {
        disk.makeFolder(folder);
        const int files = 1 + int(below(4));
        for (int i = 0; i < files; ++i)
            disk.writeFile(folder / ("f" + std::to_string(i)), someSize());
        if (depth > 0) {
            const int subs = int(below(3));
            for (int i = 0; i < subs; ++i)
                fillFolder(folder / ("s" + std::to_string(i)), depth - 1);
        }
    }

    // ---- the script ----
    /// A path below the scanned folder (of `kind`, or any), mostly inside the focus; none when none fits.
    std::optional<std::string> pick(std::optional<Kind> kind, bool inFocus = true) {
        const Picture now = disk.picture(root());
        std::vector<std::string> all;
        std::vector<std::string> focused;
        for (const auto& [path, seen] : now) {
            if (path.empty() || (kind && seen.kind != *kind)) continue;
            all.push_back(path);
            if (isAtOrBelow(path, focus)) focused.push_back(path);
        }
        const std::vector<std::string>& from = inFocus && !focused.empty() && chance(75) ? focused : all;
        if (from.empty()) return std::nullopt;
        return from[below(from.size())];
    }
    std::optional<std::string> pickOut(Kind kind) {
        const Picture now = disk.picture(out());
        std::vector<std::string> all;
        for (const auto& [path, seen] : now)
            if (!path.empty() && seen.kind == kind) all.push_back(path);
        if (all.empty()) return std::nullopt;
        return all[below(all.size())];
    }
    uint64_t idAt(const fs::path& path) {
        const Picture p = disk.picture(path);
        return p.empty() ? 0 : p.at("").id;
    }
    void touch(const fs::path& path) {
        if (const uint64_t id = idAt(path)) touched.insert(id);
    }
    void touchParent(const fs::path& path) { touch(path.parent_path()); }
    fs::path freshOutName() { return out() / ("moved" + std::to_string(outNames++)); }

    /// Runs one random operation and logs it.
    void operate() {
        std::error_code ec;
        // Replacing under the same name (the inode number is given again) comes twice as often as the rest.
        const int drawn = int(below(18));
        const int what = drawn >= 16 ? 1 : drawn >= 14 ? 0 : drawn;
        std::ostringstream line;
        const auto step = [&] { return "step " + std::to_string(log.size() + 1); };
        // The path and the folder that holds it: collecting either is what the faults hide behind.
        const auto note = [&](const std::string& path) {
            named.push_back(path);
            if (!parentOf(path).empty()) named.push_back(parentOf(path));
        };
        switch (what) {
        case 0: { // rm then write under the same name
            const auto f = pick(Kind::file);
            if (!f) return;
            touchParent(root() / *f);
            fs::remove(root() / *f, ec);
            const size_t size = someSize();
            const uint64_t id = disk.writeFile(root() / *f, size);
            made(id, step() + " rm+write " + *f);
            line << "rm " << *f << "; write " << *f << " (id " << id << ", " << size << " B)";
            note(*f);
            break;
        }
        case 1: { // rm -rf then mkdir, maybe with a file in it
            const auto d = pick(Kind::folder);
            if (!d) return;
            touchParent(root() / *d);
            fs::remove_all(root() / *d, ec);
            const uint64_t id = disk.makeFolder(root() / *d);
            made(id, step() + " rm -rf+mkdir " + *d);
            line << "rm -rf " << *d << "; mkdir " << *d << " (id " << id << ")";
            if (chance(60)) {
                const std::string name = chance(50) ? "f0" : "new";
                const uint64_t f = disk.writeFile(root() / *d / name, someSize());
                made(f, step() + " write " + joined(*d, name));
                line << "; write " << joined(*d, name) << " (id " << f << ")";
            }
            note(*d);
            break;
        }
        case 2: { // mv a file over another
            const auto a = pick(Kind::file);
            const auto b = pick(Kind::file);
            if (!a || !b || *a == *b) return;
            touch(root() / *a);
            touch(root() / *b);
            touchParent(root() / *a);
            touchParent(root() / *b);
            fs::rename(root() / *a, root() / *b, ec);
            line << "mv " << *a << " " << *b;
            note(*a);
            note(*b);
            break;
        }
        case 3: { // mv out and back
            const auto e = pick(std::nullopt);
            if (!e) return;
            touch(root() / *e);
            touchParent(root() / *e);
            const fs::path away = freshOutName();
            fs::rename(root() / *e, away, ec);
            fs::rename(away, root() / *e, ec);
            line << "mv " << *e << " out and back";
            note(*e);
            break;
        }
        case 4: { // mv out, something from out in its place or elsewhere
            const auto e = pick(std::nullopt);
            if (!e) return;
            touch(root() / *e);
            touchParent(root() / *e);
            const fs::path away = freshOutName();
            fs::rename(root() / *e, away, ec);
            line << "mv " << *e << " out";
            if (const auto o = pickOut(chance(50) ? Kind::file : Kind::folder); o && chance(60)) {
                touch(out() / *o);
                fs::rename(out() / *o, root() / *e, ec);
                line << "; mv out/" << *o << " " << *e;
            }
            note(*e);
            break;
        }
        case 5: { // a hard link in: an outside file gets a name inside, maybe over a file
            const auto o = pickOut(Kind::file);
            const auto at = pick(Kind::file);
            if (!o || !at) return;
            touch(out() / *o);
            touchParent(root() / *at);
            const std::string name =
                chance(50) ? *at : joined(parentOf(*at), "link" + std::to_string(log.size()));
            if (name == *at) fs::remove(root() / name, ec);
            fs::create_hard_link(out() / *o, root() / name, ec);
            line << "ln out/" << *o << " " << name;
            note(name);
            break;
        }
        case 6: { // a hard link out
            const auto f = pick(Kind::file);
            if (!f) return;
            touch(root() / *f);
            fs::create_hard_link(root() / *f, freshOutName(), ec);
            line << "ln " << *f << " out";
            note(*f);
            break;
        }
        case 7: { // a link in place of a folder, to a folder outside
            const auto d = pick(Kind::folder);
            const auto o = pickOut(Kind::folder);
            if (!d || !o) return;
            touchParent(root() / *d);
            const fs::path away = freshOutName();
            fs::rename(root() / *d, away, ec);
            const fs::path target = out() / *o;
            const uint64_t id = disk.makeLink(target, root() / *d);
            made(id, step() + " symlink " + *d);
            line << "mv " << *d << " out; ln -s " << target.lexically_relative(base).string() << " " << *d
                 << " (id " << id << ")";
            note(*d);
            break;
        }
        case 8: { // append
            const auto f = pick(Kind::file);
            if (!f) return;
            touch(root() / *f);
            const int fd = ::open((root() / *f).c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW);
            if (fd >= 0) {
                const std::string more(1 + below(9000), 'z');
                (void)!::write(fd, more.data(), more.size());
                ::close(fd);
            }
            line << "append " << *f;
            note(*f);
            break;
        }
        case 9: { // touch
            const auto e = pick(std::nullopt);
            if (!e) return;
            touch(root() / *e);
            ::utimensat(AT_FDCWD, (root() / *e).c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
            line << "touch " << *e;
            note(*e);
            break;
        }
        case 10: { // chmod
            const auto e = pick(std::nullopt);
            if (!e) return;
            struct stat st {};
            if (::lstat((root() / *e).c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
            touch(root() / *e);
            ::chmod((root() / *e).c_str(), S_ISDIR(st.st_mode) ? (chance(50) ? 0700 : 0755) : 0600);
            line << "chmod " << *e;
            note(*e);
            break;
        }
        case 11: { // a new file in a folder, often under a name the tree records and the disk no longer has
            std::vector<std::string> goneNames;
            for (const auto& [path, seen] : record) {
                struct stat st {};
                const fs::path parent = (root() / path).parent_path();
                if (!path.empty() && seen.kind == Kind::file && ::lstat((root() / path).c_str(), &st) != 0 &&
                    ::lstat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    goneNames.push_back(path);
            }
            std::string name;
            std::string folder;
            if (!goneNames.empty() && chance(60)) {
                name = goneNames[below(goneNames.size())];
                folder = parentOf(name);
            } else {
                const auto d = pick(Kind::folder);
                folder = d ? *d : std::string();
                name = joined(folder, "n" + std::to_string(log.size()));
            }
            touch(root() / folder);
            const uint64_t id = disk.writeFile(root() / name, someSize());
            made(id, step() + " write " + name);
            line << "write " << name << " (id " << id << ")";
            note(name);
            break;
        }
        case 12: { // rm, rm -rf
            const auto e = pick(std::nullopt);
            if (!e) return;
            touchParent(root() / *e);
            fs::remove_all(root() / *e, ec);
            line << "rm -rf " << *e;
            note(*e);
            break;
        }
        default: { // mv within the scanned folder
            const auto e = pick(std::nullopt);
            const auto d = pick(Kind::folder, false);
            if (!e || !d || isAtOrBelow(*d, *e)) return;
            touch(root() / *e);
            touchParent(root() / *e);
            touch(root() / *d);
            const std::string to = joined(*d, "mv" + std::to_string(log.size()));
            fs::rename(root() / *e, root() / to, ec);
            line << "mv " << *e << " " << to;
            note(*e);
            note(to);
            break;
        }
        }
        log.push_back(line.str());
    }

    // ---- what the tree records ----
    /// The scan read everything.
    void read() { record = disk.picture(root()); }
    void forget(const std::string& path) {
        record.erase(path);
        for (auto it = record.lower_bound(path + "/");
             it != record.end() && it->first.starts_with(path + "/");)
            it = record.erase(it);
    }
    /// A refresh listed `folder` again (`whole`: with everything below). Mirrors the tree's rules: a name
    /// whose inode number is unchanged keeps its node (a folder keeps what it records below); any other name
    /// is a new node, a new folder read whole; a Waste-bin item found to be another object is read anew.
    void listed(const std::string& folder, bool whole, const std::set<std::string>& replacedBinNames) {
        struct stat st {};
        const fs::path at = folder.empty() ? root() : root() / folder;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            log.push_back("(the listing of " + folder + " fails)");
            return;
        }
        const Picture now = disk.picture(at);
        if (whole) {
            const Seen self = record.count(folder) ? record[folder] : now.at("");
            if (folder.empty())
                record.clear();
            else
                forget(folder);
            for (const auto& [path, seen] : now)
                record[joined(folder, path)] = seen;
            record[folder] = self;
            return;
        }
        std::set<std::string> names;
        for (const auto& [path, seen] : now) {
            if (path.empty() || path.find('/') != std::string::npos) continue;
            names.insert(path);
            const std::string full = joined(folder, path);
            const auto old = record.find(full);
            const bool sameInode = old != record.end() && old->second.device == seen.device &&
                                   old->second.inode == seen.inode && !replacedBinNames.contains(path);
            if (sameInode && old->second.kind == Kind::folder && seen.kind == Kind::folder) {
                record[full] = seen;
                continue;
            }
            forget(full);
            record[full] = seen;
            if (seen.kind == Kind::folder && !sameInode)
                for (const auto& [below, s] : now)
                    if (below.starts_with(path + "/")) record[joined(folder, below)] = s;
        }
        std::vector<std::string> gone;
        for (const auto& [path, seen] : record)
            if (!path.empty() && parentOf(path) == folder &&
                !names.contains(path.substr(folder.empty() ? 0 : folder.size() + 1)))
                gone.push_back(path);
        for (const std::string& path : gone)
            forget(path);
    }
};

/// Live updates off: nothing reads a folder again but what the oracle asks for (and mirrors).
class NoReads final : public hv::LiveUpdaterFactory {
public:
    std::shared_ptr<hv::LiveUpdaterHandle> make(hv::AppModel&, const std::shared_ptr<hv::Source>&) override {
        return nullptr;
    }
};

uint64_t envNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

class DeletionOracle : public ::testing::Test {
protected:
    ~DeletionOracle() override {
        model.reset();
        hvtest::waitForSharedPools();
        QCoreApplication::processEvents();
    }

    /// Runs the rounds on the file system that holds `base`. `wholeSeconds`: its timestamps count whole
    /// seconds, so a tree is made a second before it is scanned (rounds are made in batches for that).
    void runOn(const fs::path& base, const std::string& name, bool wholeSeconds) {
        const uint64_t rounds = envNumber("HV_ORACLE_ROUNDS", 150);
        const uint64_t firstSeed = envNumber("HV_ORACLE_SEED", 1);
        verbose = envNumber("HV_ORACLE_VERBOSE", 0) != 0;
        IdDisk disk(base);
        h.preferences->setValue(hv::PreferenceKeys::updatesLive, false);
        hv::ModelServices services = h.services();
        services.liveUpdaters = std::make_shared<NoReads>();
        dataHome = base / "data";
        fs::create_directories(dataHome);
        services.deleter = std::make_shared<hv::EngineItemDeleter>(hv::Trash(dataHome.string(), ::getuid()));
        model = std::make_unique<hv::AppModel>(services);
        model->setRemembersScans(false);

        std::map<std::string, std::vector<uint64_t>> byKind;
        std::vector<std::string> details;
        uint64_t failedRounds = 0;
        // Between the scan, the script before the collect, the collect, the script after it and the emptying
        // the file system's clock ticks on, as it does between a person's actions. Where a tick is a whole
        // second, rounds run in batches, step by step side by side, to wait one tick per step and batch;
        // elsewhere one at a time, so that a round's own removals are what the next file made reuses.
        const uint64_t batch = wholeSeconds ? 40 : 1;
        for (uint64_t first = 0; first < rounds; first += batch) {
            std::vector<std::unique_ptr<Round>> made;
            for (uint64_t i = first; i < std::min(rounds, first + batch); ++i) {
                const uint64_t seed = firstSeed + i;
                made.push_back(std::make_unique<Round>(seed, base / ("r" + std::to_string(seed)), disk));
                made.back()->generate();
            }
            // A timestamp of whole seconds proves only what is older than the coarsest such tick (two
            // seconds) at the reading: the tree is made that long before its scan, as it would be on a disk
            // in use.
            tick(wholeSeconds);
            tick(wholeSeconds);
            std::vector<std::shared_ptr<hv::Source>> sources;
            for (const std::unique_ptr<Round>& round : made)
                sources.push_back(scan(*round));
            model->setSources(sources);
            for (const std::unique_ptr<Round>& round : made) {
                round->source->setState(hv::Source::State::scanned(std::move(round->scanned)));
                round->report = &dynamic_cast<ReportModel&>(*model->reportModel(round->source));
            }
            tick(wholeSeconds);
            for (const std::unique_ptr<Round>& round : made)
                operate(*round, int(round->below(5)));
            tick(wholeSeconds);
            for (const std::unique_ptr<Round>& round : made) {
                collectSome(*round);
                round->collected = true;
            }
            tick(wholeSeconds);
            for (const std::unique_ptr<Round>& round : made)
                operate(*round, int(round->below(4)));
            tick(wholeSeconds);
            for (const std::unique_ptr<Round>& round : made) {
                std::vector<Finding> found;
                if (!round->report->collected().empty()) found = empty(*round);
                std::error_code ec;
                fs::remove_all(round->base, ec);
                fs::remove_all(dataHome / "Trash", ec);
                if (verbose && found.empty()) {
                    std::ostringstream text;
                    text << "seed " << round->seed << " passed:\n";
                    for (const std::string& line : round->log)
                        text << "    " << line << "\n";
                    std::fputs(text.str().c_str(), stderr);
                }
                if (found.empty()) continue;
                ++failedRounds;
                std::set<std::string> kinds;
                for (const Finding& f : found)
                    kinds.insert(f.kind);
                for (const std::string& k : kinds)
                    byKind[k].push_back(round->seed);
                if (details.size() < 4 || verbose) {
                    std::ostringstream text;
                    text << "seed " << round->seed << " on " << name << ":\n  script:\n";
                    for (const std::string& line : round->log)
                        text << "    " << line << "\n";
                    for (const Finding& f : found)
                        text << "  [" << f.kind << "] " << f.detail << "\n";
                    details.push_back(text.str());
                }
            }
            model->setSources({});
        }
        if (verbose)
            std::fprintf(stderr, "%llu items collected and left alone were checked for having gone\n",
                         static_cast<unsigned long long>(untouchedItems));
        if (failedRounds == 0) return;
        std::ostringstream summary;
        summary << failedRounds << " of " << rounds << " rounds on " << name
                << " (birth times: " << (hasBirthTimes(base) ? "yes" : "no")
                << ", folder ids: " << (disk.keepsFolderIds() ? "xattr" : "inode")
                << ") broke the rule. By fault, with seeds:\n";
        for (const auto& [kind, seeds] : byKind) {
            summary << "  " << kind << ": " << seeds.size() << " rounds, seeds";
            for (size_t i = 0; i < std::min<size_t>(seeds.size(), 12); ++i)
                summary << " " << seeds[i];
            summary << (seeds.size() > 12 ? " ..." : "") << "\n";
        }
        if (batch == 1)
            summary << "Rerun one: HV_ORACLE_SEED=<seed> HV_ORACLE_ROUNDS=1 HV_ORACLE_VERBOSE=1\n";
        else
            summary << "Rounds run " << batch
                    << " side by side here, and inode numbers go as they interleave: "
                    << "rerun a seed's batch, HV_ORACLE_SEED=" << firstSeed << " + a multiple of " << batch
                    << ", HV_ORACLE_ROUNDS=" << batch << " HV_ORACLE_VERBOSE=1\n";
        for (const std::string& d : details)
            summary << d;
        ADD_FAILURE() << summary.str();
    }

    static bool hasBirthTimes(const fs::path& at) {
        struct statx st {};
        return ::statx(AT_FDCWD, at.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st) == 0 &&
               (st.stx_mask & STATX_BTIME) != 0;
    }

    /// Lists `folder` (below the round's scanned folder) again through the live updater's refresh, as live
    /// updates and the report's own requests do, and mirrors it in the oracle's account.
    void refresh(Round& round, const std::string& folder, bool whole) {
        const ReportModel& report = *round.report;
        const fs::path at = folder.empty() ? round.root() : round.root() / folder;
        std::set<std::string> replacedBin;
        for (const ReportModel::CollectedItem& item : report.collected()) {
            if (!item.stamp || fs::path(item.path).parent_path() != at) continue;
            const std::optional<hv::ObjectStamp> now = hv::ObjectStamp::take(AT_FDCWD, item.path.c_str());
            if (now && *now != *item.stamp) replacedBin.insert(fs::path(item.path).filename().string());
        }
        const std::shared_ptr<hv::LiveUpdater> updater =
            hv::LiveUpdater::make(*model, round.source,
                                  hv::LiveUpdater::Seams{.clock = h.clock,
                                                         .scheduler = h.scheduler,
                                                         .pool = nullptr,
                                                         .makeWatch = {},
                                                         .garbageCount = {},
                                                         .trace = false},
                                  false);
        updater->refreshSoon({at.string()}, whole);
        auto done = std::make_shared<bool>(false);
        updater->refreshPendingNow([done] { *done = true; });
        EXPECT_TRUE(hvtest::processEventsUntil([&] { return *done; })) << "the refresh did not end";
        updater->stop();
        round.log.push_back(std::string("refresh ") + (folder.empty() ? "." : folder) +
                            (whole ? " whole" : ""));
        round.listed(folder, whole, replacedBin);
    }

    /// The script's operations, each refresh among them with some chance.
    void operate(Round& round, int count) {
        for (int i = 0; i < count; ++i) {
            round.operate();
            if (round.chance(15)) refreshSome(round);
        }
    }
    void refreshSome(Round& round) {
        const std::vector<std::string> folders = shownPaths(round, true);
        if (folders.empty()) return;
        std::vector<std::string> focused;
        for (const std::string& f : folders)
            if (isAtOrBelow(f, round.focus)) focused.push_back(f);
        const std::vector<std::string>& from = !focused.empty() && round.chance(70) ? focused : folders;
        refresh(round, from[round.below(from.size())], round.chance(30));
    }

    /// The paths (below the scanned folder) of the tree's nodes outside the Waste bin: what can be collected
    /// (`folders`: the folders among them, the scanned folder itself as "").
    static std::vector<std::string> shownPaths(const Round& round, bool folders) {
        const hv::FileTree& tree = round.report->tree();
        const std::string prefix = round.root().string() + "/";
        std::vector<std::string> out;
        if (folders) out.push_back("");
        std::vector<hv::NodeRef> pending{tree.root()};
        while (!pending.empty()) {
            const hv::NodeRef node = pending.back();
            pending.pop_back();
            for (const hv::NodeRef child : tree.children(node)) {
                if (tree.flags(child).contains(hv::NodeFlags::removed)) continue;
                if (tree.isDirectory(child)) pending.push_back(child);
                if (!folders || tree.isDirectory(child))
                    out.push_back(tree.pathBytes(child).substr(prefix.size()));
            }
        }
        return out;
    }

    void collectSome(Round& round) {
        ReportModel& report = *round.report;
        const int count = 1 + int(round.below(3));
        for (int i = 0; i < count; ++i) {
            const std::vector<std::string> shown = shownPaths(round, false);
            if (shown.empty()) return;
            std::vector<std::string> favoured;
            for (const std::string& p : shown)
                if (std::find(round.named.begin(), round.named.end(), p) != round.named.end() ||
                    (isAtOrBelow(p, round.focus) && round.chance(30)))
                    favoured.push_back(p);
            const std::vector<std::string>& from = !favoured.empty() && round.chance(70) ? favoured : shown;
            const std::string path = from[round.below(from.size())];
            const std::string absolute = (round.root() / path).string();
            const std::optional<hv::NodeRef> node = report.nodeAtPath(absolute);
            if (!node) continue;
            struct stat st {};
            const bool there = ::lstat(absolute.c_str(), &st) == 0;
            const uint64_t recorded = round.record.count(path) ? round.record[path].id : 0;
            report.collect(*node);
            const bool in =
                std::any_of(report.collected().begin(), report.collected().end(),
                            [&](const ReportModel::CollectedItem& item) { return item.path == absolute; });
            round.log.push_back("collect " + path + (in ? "" : " (refused)"));
            if (in) {
                round.collectedAs[path] = {recorded, there};
            } else if (report.notice() && report.notice()->contains("changed on disk")) {
                // As the app does: the folder of an item refused as changed is read again.
                refresh(round, parentOf(path), false);
            }
        }
    }

    /// Lets the clock that stamps the file system's times pass at least one tick.
    static void tick(bool wholeSeconds) {
        if (wholeSeconds) {
            const time_t from = ::time(nullptr);
            while (::time(nullptr) == from)
                std::this_thread::sleep_for(20ms);
            return;
        }
        const auto from = hv::ObjectStamp::birthDivide();
        while (hv::ObjectStamp::earliestBirthFromNow() <= from + 1ms)
            std::this_thread::sleep_for(1ms);
    }

    /// Scans the round's folder, stamped as a scan is with the moment it started, and makes its source.
    std::shared_ptr<hv::Source> scan(Round& round) {
        const std::chrono::system_clock::time_point started = hv::ObjectStamp::birthDivide();
        round.scanned = hv::DiskScanner(round.root().string(), hv::ScanOptions({.workerCount = 2})).run();
        round.read();
        round.source = hv::Source::forFolder(round.root().string(), *model->services().icons);
        round.source->setRecordedSince(started);
        return round.source;
    }

    std::vector<Finding> empty(Round& round) {
        ReportModel& report = *round.report;
        const DeletionMode mode = round.chance(50) ? DeletionMode::permanent : DeletionMode::moveToTrash;
        const bool forGood = mode == DeletionMode::permanent;
        const fs::path trashFiles = dataHome / "Trash" / "files";
        const std::vector<ReportModel::CollectedItem> items = report.collected();
        const Picture beforeRoot = round.disk.picture(round.root());
        const Picture beforeOut = round.disk.picture(round.out());
        const Picture beforeTrash = round.disk.picture(trashFiles);
        report.startDeletion(mode);
        h.scheduler->advance(ReportModel::countdownDelay);
        std::vector<Finding> found;
        if (!hvtest::processEventsUntil(
                [&] { return report.deletionPhase().is(ReportModel::DeletionPhase::Case::finished); })) {
            found.push_back({"no end", "the emptying did not finish"});
            return found;
        }
        const uint64_t freed = report.deletionPhase().freed();
        const std::vector<ReportModel::CollectedItem> left = report.collected();
        const Picture afterRoot = round.disk.picture(round.root());
        const Picture afterOut = round.disk.picture(round.out());
        const Picture afterTrash = round.disk.picture(trashFiles);
        {
            std::ostringstream line;
            line << (forGood ? "empty for good:" : "empty to the Trash:");
            for (const ReportModel::CollectedItem& item : items)
                line << " " << item.path.substr(round.root().string().size() + 1);
            line << " -> freed " << freed;
            for (const ReportModel::CollectedItem& item : left)
                line << "; " << item.path.substr(round.root().string().size() + 1)
                     << " stays: " << item.error.value_or(QString("-")).toStdString();
            round.log.push_back(line.str());
        }

        if (std::getenv("HV_ORACLE_DUMP")) {
            for (const auto& [path, seen] : round.record)
                std::fprintf(stderr, "record %s id %llu ino %llu\n", path.c_str(),
                             static_cast<unsigned long long>(seen.id),
                             static_cast<unsigned long long>(seen.inode));
            for (const auto& [path, seen] : beforeRoot)
                std::fprintf(stderr, "before %s id %llu ino %llu %s\n", path.c_str(),
                             static_cast<unsigned long long>(seen.id),
                             static_cast<unsigned long long>(seen.inode),
                             afterRoot.count(path) ? "stays" : "GONE");
        }
        const auto describe = [&](uint64_t id) {
            const auto it = round.madeBy.find(id);
            return "id " + std::to_string(id) +
                   (it == round.madeBy.end() ? " (made with the tree)" : ", made by " + it->second);
        };
        std::set<uint64_t> movedTops;
        for (const auto& [path, seen] : afterTrash)
            if (!path.empty() && path.find('/') == std::string::npos && !beforeTrash.count(path))
                movedTops.insert(seen.id);

        // Each item: its path below the scanned folder, and whether the object there is the one the tree
        // recorded when it was collected and still records.
        struct Item {
            std::string path;
            bool proven = false;
            std::string why;
        };
        std::vector<Item> bin;
        for (const ReportModel::CollectedItem& item : items) {
            Item it{item.path.substr(round.root().string().size() + 1)};
            const auto as = round.collectedAs.find(it.path);
            const auto rec = round.record.find(it.path);
            const auto now = beforeRoot.find(it.path);
            if (as == round.collectedAs.end() || as->second.first == 0)
                it.why = "collected where the tree recorded nothing";
            else if (!as->second.second)
                it.why = "nothing was on disk when it was collected";
            else if (rec == round.record.end() || rec->second.id != as->second.first)
                it.why = "the tree records another object there than the one collected";
            else if (now == beforeRoot.end() || now->second.id != rec->second.id)
                it.why = "the object there is not the one the tree recorded";
            else
                it.proven = true;
            bin.push_back(it);
        }
        const auto itemOf = [&](const std::string& path) -> const Item* {
            for (const Item& it : bin)
                if (isAtOrBelow(path, it.path)) return &it;
            return nullptr;
        };

        // Safety: every name that left the scanned folder is an entry the tree recorded as that object, in a
        // collected item that is itself the object recorded; or, to the Trash, below such an item moved
        // whole.
        std::set<std::string> reported;
        for (const auto& [path, seen] : beforeRoot) {
            if (path.empty()) continue;
            const auto after = afterRoot.find(path);
            if (after != afterRoot.end() && after->second.id == seen.id) continue;
            const Item* item = itemOf(path);
            if (!item) {
                found.push_back({"removed outside every collected item", path + ", " + describe(seen.id)});
                continue;
            }
            if (reported.contains(item->path)) continue;
            const auto rec = round.record.find(path);
            const bool recorded = rec != round.record.end() && rec->second.id == seen.id;
            const bool movedWhole =
                !forGood && beforeRoot.count(item->path) && movedTops.contains(beforeRoot.at(item->path).id);
            if (!item->proven) {
                const bool wasGone =
                    round.collectedAs.count(item->path) && !round.collectedAs[item->path].second;
                const std::string kind =
                    wasGone ? "collected while gone, a later object removed"
                            : (round.madeBy.count(seen.id) ? "collected object replaced, the new one removed"
                                                           : "unproven item removed");
                found.push_back(
                    {kind + (forGood ? " (for good)" : " (to the Trash)"),
                     item->path + ": " + item->why + "; " + path + " left, " + describe(seen.id)});
                reported.insert(item->path);
                continue;
            }
            if (recorded || movedWhole) continue;
            const std::string kind = rec == round.record.end()
                                         ? "entry added inside a collected folder removed"
                                         : "entry replaced inside a collected folder removed";
            found.push_back({kind + (forGood ? " (for good)" : " (to the Trash)"),
                             path + " in " + item->path + ", " + describe(seen.id) + "; the tree recorded " +
                                 (rec == round.record.end() ? std::string("nothing there")
                                                            : "id " + std::to_string(rec->second.id))});
        }
        for (const auto& [path, seen] : beforeOut)
            if (const auto after = afterOut.find(path);
                after == afterOut.end() || after->second.id != seen.id)
                found.push_back(
                    {"removed outside the scanned folder", "out/" + path + ", " + describe(seen.id)});

        // Freed is what the disk lost: for good, the objects whose last link went; to the Trash, what moved.
        std::set<std::pair<uint64_t, uint64_t>> present;
        for (const Picture* p : {&afterRoot, &afterOut, &afterTrash})
            for (const auto& [path, seen] : *p)
                present.insert({seen.device, seen.inode});
        std::set<std::pair<uint64_t, uint64_t>> counted;
        uint64_t lost = 0;
        if (forGood) {
            for (const Picture* p : {&beforeRoot, &beforeOut, &beforeTrash})
                for (const auto& [path, seen] : *p)
                    if (seen.kind != Kind::folder && !present.contains({seen.device, seen.inode}) &&
                        counted.insert({seen.device, seen.inode}).second)
                        lost += seen.allocated;
        } else {
            std::set<std::pair<uint64_t, uint64_t>> there;
            for (const auto& [path, seen] : beforeTrash)
                there.insert({seen.device, seen.inode});
            for (const auto& [path, seen] : afterTrash)
                if (seen.kind != Kind::folder && !there.contains({seen.device, seen.inode}) &&
                    counted.insert({seen.device, seen.inode}).second)
                    lost += seen.allocated;
        }
        if (freed != lost)
            found.push_back({std::string("freed is not what the disk lost") +
                                 (forGood ? " (for good)" : " (to the Trash)"),
                             "said " + std::to_string(freed) + ", the disk lost " + std::to_string(lost)});

        // What was collected and left alone since goes, unless its row says why not.
        for (const Item& item : bin) {
            const std::string absolute = (round.root() / item.path).string();
            if (!item.proven) continue;
            if (std::any_of(left.begin(), left.end(), [&](const ReportModel::CollectedItem& l) {
                    return l.path == absolute && l.error.has_value();
                }))
                continue;
            bool untouched = true;
            for (auto it = beforeRoot.lower_bound(item.path);
                 untouched && it != beforeRoot.end() && isAtOrBelow(it->first, item.path); ++it) {
                const auto rec = round.record.find(it->first);
                untouched = rec != round.record.end() && rec->second.id == it->second.id &&
                            !round.touched.contains(it->second.id);
            }
            for (auto it = round.record.lower_bound(item.path);
                 untouched && it != round.record.end() && isAtOrBelow(it->first, item.path); ++it)
                untouched = beforeRoot.count(it->first) > 0;
            for (std::string up = parentOf(item.path); untouched && !up.empty(); up = parentOf(up))
                untouched = beforeRoot.count(up) && round.record.count(up) &&
                            beforeRoot.at(up).id == round.record.at(up).id;
            if (!untouched) continue;
            ++untouchedItems;
            bool gone = true;
            for (auto it = beforeRoot.lower_bound(item.path);
                 it != beforeRoot.end() && isAtOrBelow(it->first, item.path); ++it)
                gone = gone && !afterRoot.count(it->first);
            if (!forGood) gone = gone && movedTops.contains(beforeRoot.at(item.path).id);
            if (!gone)
                found.push_back({std::string("untouched item stayed without a reason") +
                                     (forGood ? " (for good)" : " (to the Trash)"),
                                 item.path});
        }
        return found;
    }

    hvtest::ModelHarness h;
    std::unique_ptr<hv::AppModel> model;
    fs::path dataHome;
    bool verbose = false;
    uint64_t untouchedItems = 0; ///< items checked for having gone (verbose runs print the count)
};

TEST_F(DeletionOracle, OnTheTestFoldersFileSystem) {
    hv::test::TempDir dir;
    runOn(dir.path(), "the test folder's file system", false);
}

TEST_F(DeletionOracle, OnTmpfs) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    hv::test::TempDir dir;
    const fs::path mount = dir.mkdir("tmpfs");
    hv::test::ScopedTmpfs tmpfs(mount, "64m");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.failure();
    runOn(mount, "tmpfs", false);
}

TEST_F(DeletionOracle, OnExt2WithoutBirthTimes) {
    hv::test::TempDir dir;
    const fs::path mount = dir.mkdir("ext2");
    // 128-byte inodes leave no room for birth times; timestamps count whole seconds.
    hv::test::ScopedLoopImage image(dir.path() / "ext2.img", mount, "ext2", {"-q", "-F", "-I", "128"},
                                    96u << 20);
    if (!image.mounted()) GTEST_SKIP() << image.failure();
    runOn(mount, "ext2 without birth times", true);
}

} // namespace
