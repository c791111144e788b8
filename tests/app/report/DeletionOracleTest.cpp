// The deletion oracle: a random tree on a real file system, in which every object carries an id of its own,
// is scanned (sometimes changing while the scan reads it), changed by a random script around the collect
// (around folder refreshes, inside collected folders too, rescans, a save and reopen, a mount below a folder,
// the scanned folder replaced by a link), with live updates off or on, and emptied through the real report
// model, deleter and Trash. Afterwards the ids tell whether anything went that the tree had not recorded as
// that very object when it last read the object's folder before the item holding it was collected, whether
// what was collected and left alone did go, whether every object collected that stayed had a reason to, and
// whether "freed" is what the disk lost.
//
// The oracle keeps its own account of what the tree records: a full picture of the disk when the scan ran
// (each folder as it was when the scan listed it), and at each refresh the folder's entries as listed then (a
// subfolder that keeps its inode number keeps what was recorded below it, a new one is read whole), exactly
// as the refresh rules of the tree say. With live updates on, the script waits for the updater between its
// steps, and the folders each batch listed are mirrored as it applies.
//
// Each test runs its own number of rounds (in its name's table below), seeds 1 up. More rounds, other seeds,
// or one round again (its seed is printed when it fails): HV_ORACLE_ROUNDS (rounds per test), HV_ORACLE_SEED
// (the first seed);
// HV_ORACLE_VERBOSE=1 prints every round's script, HV_ORACLE_DUMP=1 the oracle's account and the disk before
// each emptying. For example:
//   HV_ORACLE_ROUNDS=5000 HV_ORACLE_SEED=1000 build/bin/app_model_tests --gtest_filter='DeletionOracle.*'
//   HV_ORACLE_SEED=189 HV_ORACLE_ROUNDS=1 HV_ORACLE_VERBOSE=1 app_model_tests --gtest_filter='*.OnThe*'
#include "SystemFixtures.h"
#include "TestSupport.h"
#include "archive/ScanStore.h"
#include "archive/TreeArchive.h"
#include "delete/DeletionSeam.h"
#include "delete/ObjectStamp.h"
#include "fakes/EventWait.h"
#include "fakes/ModelHarness.h"
#include "model/AppModel.h"
#include "model/LiveUpdater.h"
#include "model/LiveUpdaterFactory.h"
#include "model/PreferenceKeys.h"
#include "model/Source.h"
#include "model/TreeArrival.h"
#include "platform/Environment.h"
#include "platform/linux/EngineItemDeleter.h"
#include "report/ReportModel.h"
#include "scan/DiskScanner.h"
#include "tree/FileTree.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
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

    /// The object at `path`, not followed; nothing when none is there.
    [[nodiscard]] std::optional<Seen> one(const fs::path& path) const {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
        return seen(path, st);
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
    /// For each item collected: what the tree recorded at and below it then, by path below the scanned
    /// folder. Nothing else may ever go with it.
    std::map<std::string, Picture> seenAt;
    /// Items whose contents the tree read again, rightly, since they were collected (a rescan, or a folder
    /// at or above them read whole): they may stay whole when what they held changed.
    std::set<std::string> readAgain;
    /// Files a program renamed onto a name just as the emptying acted on it, by id, with the path below the
    /// scanned folder they took; and what those renames freed themselves (the objects they replaced).
    std::map<uint64_t, std::string> renamedOnto;
    uint64_t freedByRenames = 0;
    /// The ids of the objects those renames replaced: gone by the program's doing, not the emptying's.
    std::set<uint64_t> replacedByRenames;
    /// The scanned folder was moved away with a link to it left in its place.
    bool rootReplaced = false;
    /// A tmpfs mounted on a folder below the scanned one, and that folder.
    std::unique_ptr<hv::test::ScopedTmpfs> mount;
    std::string mountedAt;
    /// A folder holding a file replaced after its folder was read: collected first.
    std::string trap;
    /// Collects refused although the object was what the tree recorded.
    std::vector<Finding> refusals;
    bool collected = false; ///< the collect has happened (for madeBy)
    bool scanning = false;  ///< a step runs while the scan reads the tree
    bool many = false;      ///< the tree holds the folder "many"
    /// The bin is to be reopened just before the emptying, too full to be checked at once.
    bool reopenAtEmptying = false;
    /// The bin was reopened too full to be checked at once, and the emptying came before the check.
    bool unchecked = false;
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
        // Born after the scan's reading began: nothing proves it until its folder is read again.
        if (id != 0 && scanning) touched.insert(id);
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
        // Sometimes a folder of many small files: enough, collected one by one, to fill a bin that a reopen
        // checks in the background.
        many = chance(15);
        if (many) {
            disk.makeFolder(root() / "many");
            for (int i = 0; i < 36; ++i)
                disk.writeFile(root() / "many" / ("m" + std::to_string(i)), 100 + below(400));
        }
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
            // A mount below stops the removal part-way: what is left of the folder has changed.
            touch(root() / *d);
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
            touch(root() / *e);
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
    /// The scan read everything on the scanned folder's file system (a mount below it is not entered).
    void read() { record = ownFileSystem(disk.picture(root())); }
    /// `p` without what lies on another file system than its top.
    static Picture ownFileSystem(Picture p) {
        if (!p.count("")) return p;
        const uint64_t device = p.at("").device;
        std::vector<std::string> other;
        for (const auto& [path, seen] : p)
            if (seen.device != device) other.push_back(path);
        for (const std::string& path : other)
            std::erase_if(p, [&](const auto& entry) { return isAtOrBelow(entry.first, path); });
        return p;
    }
    /// What the tree records at and below `item` now.
    [[nodiscard]] Picture recordAt(const std::string& item) const {
        Picture out;
        for (const auto& [path, seen] : record)
            if (isAtOrBelow(path, item)) out[path] = seen;
        return out;
    }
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
        const Picture now = ownFileSystem(disk.picture(at));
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

/// Live updates on: real watched updaters, whose every folder listing is noted for the oracle. Catch-up
/// batches run back to back by themselves, so the last batch alone would leave the account behind the tree.
/// A folder listed beside a batch whose names did not change is not applied; it stays pending, so the
/// settle lists it again and the account meets the tree before anything is collected or emptied.
class NotedLiveUpdaters final : public hv::LiveUpdaterFactory {
public:
    struct Listing {
        std::string path; ///< absolute, as requested
        bool whole = false;
    };

    std::shared_ptr<hv::LiveUpdaterHandle> make(hv::AppModel& model,
                                                const std::shared_ptr<hv::Source>& source) override {
        return makeUpdater(model, source, true);
    }
    std::shared_ptr<hv::LiveUpdaterHandle> makeUnwatched(hv::AppModel& model,
                                                         const std::shared_ptr<hv::Source>& source) override {
        return makeUpdater(model, source, false);
    }
    /// The listings made since the last call, in the order they were made.
    [[nodiscard]] std::vector<Listing> take() {
        const std::lock_guard lock(m_noted->mutex);
        return std::exchange(m_noted->listings, {});
    }

private:
    struct Noted {
        std::mutex mutex;
        std::vector<Listing> listings;
    };

    std::shared_ptr<hv::LiveUpdaterHandle>
    makeUpdater(hv::AppModel& model, const std::shared_ptr<hv::Source>& source, bool watch) {
        const hv::ModelServices& services = model.services();
        return hv::LiveUpdater::make(
            model, source,
            hv::LiveUpdater::Seams{
                .clock = services.clock,
                .scheduler = services.scheduler,
                .pool = nullptr,
                .makeWatch = {},
                .garbageCount = {},
                .trace = services.environment->isSet("HV_TRACE"),
                .listFolder =
                    [noted = m_noted](const hv::RefreshRequest& request, bool startupDisk,
                                      const std::map<std::string, uint64_t>& fixed,
                                      std::chrono::system_clock::time_point listedAt, hv::ListingCut* cut) {
                        std::optional<hv::FolderRefresh> r =
                            hv::LiveUpdater::refreshFolder(request, startupDisk, fixed, listedAt, cut);
                        const std::lock_guard lock(noted->mutex);
                        noted->listings.push_back({request.path, request.replace});
                        return r;
                    },
                .waitedPool = nullptr},
            watch);
    }

    std::shared_ptr<Noted> m_noted = std::make_shared<Noted>();
};

/// Runs script steps while the scan lists the tree, one worker so that the order is the seed's: before a
/// folder is listed, sometimes a step, and then what the listing finds there is what the tree records.
class ChangesDuringTheScan final {
public:
    ChangesDuringTheScan(Round& round, int percent) : m_round(round), m_percent(percent) {}
    void beforeListing(int folderFd, std::string_view path) noexcept {
        try {
            const fs::path at{std::string(path)};
            const std::string below =
                at == m_round.root() ? std::string() : at.lexically_relative(m_round.root()).string();
            const size_t steps = m_round.log.size();
            if (m_round.chance(m_percent)) {
                m_round.scanning = true;
                m_round.operate();
                m_round.scanning = false;
            }
            if (m_round.log.size() > steps) m_round.log.back() += " (while the scan ran)";
            if (below.empty()) {
                if (const std::optional<Seen> self = m_round.disk.one(at)) m_record[""] = *self;
            }
            // Through the descriptor the listing reads, wherever the folder has gone meanwhile.
            const fs::path folder = "/proc/self/fd/" + std::to_string(folderFd);
            std::error_code ec;
            for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
                if (const std::optional<Seen> seen = m_round.disk.one(entry.path()))
                    m_record[joined(below, entry.path().filename().string())] = *seen;
        } catch (...) {
        }
    }
    /// What the tree records: each folder as its listing found it, below the folders listed.
    [[nodiscard]] Picture record() const { return Round::ownFileSystem(m_record); }

private:
    Round& m_round;
    int m_percent;
    Picture m_record;
};

uint64_t envNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

/// How a test runs its rounds.
struct Setting {
    std::string name;
    uint64_t rounds = 0;       ///< CI's rounds (HV_ORACLE_ROUNDS replaces it)
    bool wholeSeconds = false; ///< the file system's timestamps count whole seconds
    bool live = false;         ///< live updates on: a real watch and updater follow every round
};

class DeletionOracle : public ::testing::Test {
protected:
    ~DeletionOracle() override {
        model.reset();
        hvtest::waitForSharedPools();
        QCoreApplication::processEvents();
    }

    /// Runs the rounds on the file system that holds `base`. Where its timestamps count whole seconds, a
    /// tree is made two seconds before it is scanned, as a disk in use would have it.
    void runOn(const fs::path& base, const Setting& setting) {
        const uint64_t rounds = envNumber("HV_ORACLE_ROUNDS", setting.rounds);
        const uint64_t firstSeed = envNumber("HV_ORACLE_SEED", 1);
        verbose = envNumber("HV_ORACLE_VERBOSE", 0) != 0;
        IdDisk disk(base);
        startModel(base, setting.live);
        runRounds(base, setting, disk, rounds, firstSeed);
    }

    /// The app model, emptying into a Trash in `base`, with live updates on or off.
    void startModel(const fs::path& base, bool liveOn) {
        live = liveOn;
        h.preferences->setValue(hv::PreferenceKeys::updatesLive, live);
        hv::ModelServices services = h.services();
        if (live)
            services.liveUpdaters = noted = std::make_shared<NotedLiveUpdaters>();
        else
            services.liveUpdaters = std::make_shared<NoReads>();
        dataHome = base / "data";
        fs::create_directories(dataHome);
        services.deleter = std::make_shared<hv::EngineItemDeleter>(hv::Trash(dataHome.string(), ::getuid()));
        model = std::make_unique<hv::AppModel>(services);
        model->setRemembersScans(false);
        mountsBelow = ::geteuid() == 0;
    }

    /// Runs `rounds` random rounds on `disk`, seeds from `firstSeed`; a failure lists them by fault.
    void runRounds(const fs::path& base, const Setting& setting, IdDisk& disk, uint64_t rounds,
                   uint64_t firstSeed) {
        std::map<std::string, std::vector<uint64_t>> byKind;
        std::vector<std::string> details;
        uint64_t failedRounds = 0;
        // Between the scan, the script before the collect, the collect, the script after it and the emptying
        // the file system's clock ticks on, as it does between a person's actions. Rounds run in batches,
        // step by step side by side, so that one wait serves the batch: a whole-second tick, or the live
        // updater's delay. Elsewhere one at a time, so that a round's own removals are what the next file
        // made reuses.
        const uint64_t batch = setting.wholeSeconds || live ? 40 : 1;
        wholeSeconds = setting.wholeSeconds;
        for (uint64_t first = 0; first < rounds; first += batch) {
            std::vector<std::unique_ptr<Round>> made;
            for (uint64_t i = first; i < std::min(rounds, first + batch); ++i) {
                const uint64_t seed = firstSeed + i;
                made.push_back(std::make_unique<Round>(seed, base / ("r" + std::to_string(seed)), disk));
                made.back()->generate();
                mountBelow(*made.back());
            }
            tick(wholeSeconds);
            tick(wholeSeconds);
            std::vector<std::shared_ptr<hv::Source>> sources;
            for (const std::unique_ptr<Round>& round : made)
                sources.push_back(
                    round->source = hv::Source::forFolder(round->root().string(), *model->services().icons));
            model->setSources(sources);
            for (const std::unique_ptr<Round>& round : made)
                scan(*round, hv::TreeArrival::Origin::scan);
            settle(made);
            tick(wholeSeconds);
            for (const std::unique_ptr<Round>& round : made) {
                operate(*round, int(round->below(5)));
                // Live updates would read the trap's folder again before the collect: there it is set later.
                if (!live) plantTrap(*round);
            }
            settle(made);
            tick(wholeSeconds);
            // Two ticks: a whole-second time of the steps before is then older than the collect by one.
            tick(wholeSeconds);
            for (const std::unique_ptr<Round>& round : made) {
                // What was listed since the settle, while this round's disk held still.
                mirrorLiveListings(made);
                if (live) plantTrap(*round);
                collectSome(*round);
                round->collected = true;
            }
            settle(made);
            tick(wholeSeconds);
            for (const std::unique_ptr<Round>& round : made)
                operate(*round, int(round->below(4)));
            settle(made);
            for (const std::unique_ptr<Round>& round : made)
                afterwards(*round);
            settle(made);
            tick(wholeSeconds);
            for (const std::unique_ptr<Round>& round : made) {
                std::vector<Finding> found;
                if (!round->report->collected().empty()) found = empty(*round);
                found.insert(found.end(), round->refusals.begin(), round->refusals.end());
                round->mount.reset();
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
                    text << "seed " << round->seed << " on " << setting.name << ":\n  script:\n";
                    for (const std::string& line : round->log)
                        text << "    " << line << "\n";
                    for (const Finding& f : found)
                        text << "  [" << f.kind << "] " << f.detail << "\n";
                    details.push_back(text.str());
                }
            }
            // As the app leaves a source: its live updater goes with it, and with that its inotify instance
            // (a user has 128; a batch left watching would use them up for every other test).
            for (const std::unique_ptr<Round>& round : made)
                model->forget(round->source->id());
            model->setSources({});
        }
        if (verbose)
            std::fprintf(stderr, "%llu items collected and left alone were checked for having gone\n",
                         static_cast<unsigned long long>(untouchedItems));
        if (failedRounds == 0) return;
        std::ostringstream summary;
        summary << failedRounds << " of " << rounds << " rounds on " << setting.name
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

    /// The bin item that holds `path` (below the scanned folder), if any.
    static std::optional<std::string> binItemHolding(const Round& round, const std::string& path) {
        for (const ReportModel::CollectedItem& item : round.report->collected()) {
            const std::string below = fs::path(item.path).lexically_relative(round.root()).string();
            if (isAtOrBelow(path, below)) return below;
        }
        return std::nullopt;
    }

    /// The names of the bin items in `folder` that are other objects now: a listing takes them out.
    static std::set<std::string> replacedBinNames(const Round& round, const fs::path& folder) {
        std::set<std::string> names;
        for (const ReportModel::CollectedItem& item : round.report->collected()) {
            if (!item.stamp || fs::path(item.path).parent_path() != folder) continue;
            const std::optional<hv::ObjectStamp> now = hv::ObjectStamp::take(AT_FDCWD, item.path.c_str());
            if (now && *now != *item.stamp) names.insert(fs::path(item.path).filename().string());
        }
        return names;
    }

    /// What a listing of `folder` (below the scanned folder; `whole`: with all below it) means for the
    /// account: nothing inside a bin item is read again; a whole reading above one reads it again.
    void mirrorListing(Round& round, const std::string& folder, bool whole) {
        const fs::path at = folder.empty() ? round.root() : round.root() / folder;
        for (const ReportModel::CollectedItem& item : round.report->collected()) {
            const std::string below = fs::path(item.path).lexically_relative(round.root()).string();
            if (whole && isAtOrBelow(below, folder)) round.readAgain.insert(below);
        }
        round.listed(folder, whole, replacedBinNames(round, at));
    }

    /// Lists `folder` (below the round's scanned folder) again through the live updater's refresh, as live
    /// updates and the report's own requests do, and mirrors it in the oracle's account. A folder inside a
    /// bin item is asked for too: the updater must not read it.
    void refresh(Round& round, const std::string& folder, bool whole) {
        const fs::path at = folder.empty() ? round.root() : round.root() / folder;
        const std::set<std::string> replacedBin = replacedBinNames(round, at);
        const bool inBin = binItemHolding(round, folder).has_value();
        for (const ReportModel::CollectedItem& item : round.report->collected()) {
            const std::string below = fs::path(item.path).lexically_relative(round.root()).string();
            if (whole && !inBin && isAtOrBelow(below, folder)) round.readAgain.insert(below);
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
                            (whole ? " whole" : "") + (inBin ? " (inside a bin item)" : ""));
        if (!inBin) round.listed(folder, whole, replacedBin);
    }

    /// With live updates on: waits until each round's updater has heard what the script did and read it
    /// again, mirroring every folder its batches listed. The disk holds still meanwhile.
    void settle(const std::vector<std::unique_ptr<Round>>& rounds) {
        if (!live) return;
        // The watch gathers events for its latency before it delivers them.
        std::this_thread::sleep_for(hv::LiveUpdater::watcherLatency + 300ms);
        for (int pass = 0; pass < 6; ++pass) {
            QCoreApplication::processEvents();
            bool pending = false;
            for (const std::unique_ptr<Round>& round : rounds) {
                const auto it = model->updaters().find(round->source->id());
                if (it == model->updaters().end() || !it->second) continue;
                const auto* updater = dynamic_cast<const hv::LiveUpdater*>(it->second.get());
                if (!updater) continue;
                pending =
                    pending || !updater->pending().empty() || updater->isApplying() || updater->isChoosing();
            }
            if (!pending && pass > 0) break;
            // Past every throttle: each folder reported is due.
            h.scheduler->advance(hv::LiveUpdater::intervalCap + 1s);
            for (const std::unique_ptr<Round>& round : rounds) {
                const auto it = model->updaters().find(round->source->id());
                if (it == model->updaters().end() || !it->second) continue;
                const auto* updater = dynamic_cast<const hv::LiveUpdater*>(it->second.get());
                if (!updater) continue;
                EXPECT_TRUE(hvtest::processEventsUntil([&] {
                    return !updater->isApplying() && !updater->isChoosing();
                })) << "the live updater did not settle";
            }
            mirrorLiveListings(rounds);
        }
    }

    /// Mirrors every folder the live updaters listed since the last call, in their order, each in its round.
    void mirrorLiveListings(const std::vector<std::unique_ptr<Round>>& rounds) {
        if (!noted) return;
        for (const NotedLiveUpdaters::Listing& listing : noted->take())
            for (const std::unique_ptr<Round>& round : rounds) {
                const std::string root = round->root().string();
                if (!isAtOrBelow(listing.path, root)) continue;
                const std::string below = listing.path == root
                                              ? std::string()
                                              : fs::path(listing.path).lexically_relative(root).string();
                round->log.push_back("live refresh " + (below.empty() ? std::string(".") : below) +
                                     (listing.whole ? " whole" : ""));
                mirrorListing(*round, below, listing.whole);
                break;
            }
    }

    /// The script's operations, each refresh among them with some chance (live updates do their own).
    void operate(Round& round, int count) {
        for (int i = 0; i < count; ++i) {
            round.operate();
            if (round.chance(live ? 5 : 15)) refreshSome(round);
        }
    }
    void refreshSome(Round& round) {
        std::vector<std::string> folders = shownPaths(round, true);
        // Once something is collected, folders inside it at every depth are asked for too.
        for (const auto& [item, seen] : round.seenAt)
            for (const auto& [path, s] : seen)
                if (s.kind == Kind::folder && binItemHolding(round, path)) folders.push_back(path);
        if (folders.empty()) return;
        std::vector<std::string> focused;
        for (const std::string& f : folders)
            if (isAtOrBelow(f, round.focus) || binItemHolding(round, f)) focused.push_back(f);
        const std::vector<std::string>& from = !focused.empty() && round.chance(70) ? focused : folders;
        refresh(round, from[round.below(from.size())], round.chance(30));
    }

    /// A tmpfs with a file of its own on a folder below the scanned one (as root, sometimes).
    void mountBelow(Round& round) {
        if (!mountsBelow || !round.chance(10)) return;
        const auto d = round.pick(Kind::folder);
        if (!d) return;
        round.mount = std::make_unique<hv::test::ScopedTmpfs>(round.root() / *d, "1m");
        if (!round.mount->mounted()) {
            round.mount.reset();
            return;
        }
        round.mountedAt = *d;
        round.disk.writeFile(round.root() / *d / "mounted", 5000);
        round.log.push_back("mount a tmpfs on " + *d);
    }

    /// After the script: sometimes a rescan, a save and reopen, or the scanned folder replaced by a link.
    void afterwards(Round& round) {
        if (round.report->collected().empty()) return;
        if (round.chance(40)) writeInsideBin(round);
        if (round.chance(30)) moveSeenIntoBin(round);
        if (round.many && round.chance(60)) {
            for (const std::string& path : shownPaths(round, false))
                if (path.starts_with("many/")) collectPath(round, path);
            round.reopenAtEmptying = round.report->collected().size() > ReportModel::diskCheckLimit;
            if (round.reopenAtEmptying) return;
        }
        const int what = int(round.below(100));
        if (what < 15) {
            scan(round, hv::TreeArrival::Origin::scan);
        } else if (what < 30) {
            reopen(round);
        } else if (what < 33) {
            const fs::path away = round.base / "moved-scan";
            std::error_code ec;
            fs::rename(round.root(), away, ec);
            fs::create_directory_symlink(away, round.root(), ec);
            round.rootReplaced = true;
            round.log.push_back("mv scan moved-scan; ln -s moved-scan scan");
        }
    }

    /// Writes a file into a folder inside a collected folder, at any depth, and asks for that folder to be
    /// read again, as live updates do when they hear of it: nothing inside a bin item is read again.
    void writeInsideBin(Round& round) {
        std::vector<std::string> inside;
        for (const auto& [item, seen] : round.seenAt)
            for (const auto& [path, s] : seen)
                if (s.kind == Kind::folder && path != item && binItemHolding(round, path))
                    inside.push_back(path);
        if (inside.empty()) return;
        const std::string folder = inside[round.below(inside.size())];
        round.touch(round.root() / folder);
        const std::string name = joined(folder, "late" + std::to_string(round.log.size()));
        const uint64_t id = round.disk.writeFile(round.root() / name, round.someSize());
        round.made(id, "write " + name + " inside a bin item");
        round.log.push_back("write " + name + " (id " + std::to_string(id) + ")");
        refresh(round, folder, round.chance(30));
    }

    /// Moves a file the tree shows outside the Waste bin over a file inside a collected folder, and
    /// sometimes the folder that holds the collected one out and back, read again whole as live updates
    /// would: the tree then records the moved file where the collect saw another.
    void moveSeenIntoBin(Round& round) {
        std::vector<std::string> inside;
        for (const auto& [item, seen] : round.seenAt)
            for (const auto& [path, s] : seen)
                if (s.kind == Kind::file && path != item && binItemHolding(round, path))
                    inside.push_back(path);
        std::vector<std::string> outside;
        for (const std::string& path : shownPaths(round, false)) {
            struct stat st {};
            if (::lstat((round.root() / path).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                !binItemHolding(round, path))
                outside.push_back(path);
        }
        if (inside.empty() || outside.empty()) return;
        const std::string to = inside[round.below(inside.size())];
        const std::string from = outside[round.below(outside.size())];
        for (const std::string& path : {from, to}) {
            round.touch(round.root() / path);
            round.touchParent(round.root() / path);
        }
        std::error_code ec;
        fs::rename(round.root() / from, round.root() / to, ec);
        if (ec) return;
        round.log.push_back("mv " + from + " " + to + " (into a bin item)");
        const std::string up = parentOf(binItemHolding(round, to).value_or(std::string()));
        if (up.empty() || !round.chance(50)) return;
        round.touch(round.root() / up);
        round.touchParent(round.root() / up);
        const fs::path away = round.freshOutName();
        fs::rename(round.root() / up, away, ec);
        fs::rename(away, round.root() / up, ec);
        round.log.push_back("mv " + up + " out and back");
        refresh(round, up, true);
    }

    /// Reopens with a bin too full to check at once and replaces some of its files under their names; the
    /// emptying follows before the check comes back (nothing runs the event loop in between) and must prove
    /// each item itself.
    void reopenUnchecked(Round& round) {
        reopen(round);
        if (round.report->collected().size() <= ReportModel::diskCheckLimit) return;
        round.unchecked = true;
        for (int i = 0; i < 3; ++i) {
            const std::string f = "many/m" + std::to_string(round.below(36));
            std::error_code ec;
            round.touch(round.root() / f);
            fs::remove(round.root() / f, ec);
            const uint64_t id = round.disk.writeFile(round.root() / f, round.someSize());
            round.made(id, "rm+write " + f + " after the reopen");
            round.log.push_back("rm " + f + "; write " + f + " (id " + std::to_string(id) + ")");
        }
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

    /// Sometimes a file is replaced under its name (its inode number given again) after its folder was read,
    /// and the collect takes that folder first: only its reading tells the new file from the one seen. Where
    /// times count whole seconds the folder is sometimes read just before, so that the new file's time falls
    /// in the reading's own second, and the file itself is taken; otherwise the folder above, whose reading
    /// is the scan's (the folder's own time moved with its entries).
    void plantTrap(Round& round) {
        if (!round.chance(35)) return;
        const auto f = round.pick(Kind::file);
        if (!f) return;
        const bool readNow = wholeSeconds && round.chance(60);
        if (readNow) refresh(round, parentOf(*f), false);
        std::error_code ec;
        round.touchParent(round.root() / *f);
        fs::remove(round.root() / *f, ec);
        const uint64_t id = round.disk.writeFile(round.root() / *f, round.someSize());
        round.made(id, "rm+write " + *f + " after its folder was read");
        round.log.push_back("rm " + *f + "; write " + *f + " (id " + std::to_string(id) + ")");
        // Read just now, the file itself is recorded by that reading; otherwise its folder's time moved with
        // it and only the folder above still reads as recorded.
        round.trap = readNow ? *f : parentOf(*f);
        if (wholeSeconds && !readNow && !parentOf(round.trap).empty()) round.trap = parentOf(round.trap);
    }

    void collectSome(Round& round) {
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
            std::string path = from[round.below(from.size())];
            if (i == 0 && !round.trap.empty() &&
                std::find(shown.begin(), shown.end(), round.trap) != shown.end())
                path = round.trap;
            collectPath(round, path);
        }
    }

    /// Collects `path` (below the scanned folder) as a person would, and notes what the tree recorded there.
    void collectPath(Round& round, const std::string& path) {
        ReportModel& report = *round.report;
        const std::string absolute = (round.root() / path).string();
        const std::optional<hv::NodeRef> node = report.nodeAtPath(absolute);
        if (!node) return;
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
            round.seenAt[path] = round.recordAt(path);
        } else if (report.notice() && report.notice()->contains("changed on disk")) {
            // A refusal names an object that changed: without birth times one the script made may lie in
            // the tick of its folder's reading.
            const std::optional<Seen> now = round.disk.one(absolute);
            if (now && now->id == recorded && !round.touched.contains(recorded) &&
                (hasBirthTimes(round.root()) || !round.madeBy.count(recorded)))
                round.refusals.push_back({"collect refused for an object the tree recorded as it is",
                                          path + ", id " + std::to_string(recorded)});
            // As the app does: the folder of an item refused as changed is read again.
            if (!live) refresh(round, parentOf(path), false);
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

    /// Scans the round's folder (sometimes changing it while the scan reads), stamped as a scan is with the
    /// moment it started, and shows it as the app does a scan's tree; a rescan hands the bin over as the app
    /// does.
    void scan(Round& round, hv::TreeArrival::Origin origin) {
        const bool again = round.report != nullptr;
        if (again) {
            round.source->setPendingCollected(round.report->collectedPaths(),
                                              round.report->collectedStamps());
            for (const auto& [item, seen] : round.seenAt)
                round.readAgain.insert(item);
        }
        const std::chrono::system_clock::time_point started = hv::ObjectStamp::birthDivide();
        auto during = std::make_shared<ChangesDuringTheScan>(round, round.chance(30) ? 20 : 0);
        std::unique_ptr<hv::FileTree> tree =
            hv::DiskScanner(round.root().string(),
                            hv::ScanOptions({.workerCount = 1,
                                             .beforeListing =
                                                 [&](int folderFd, std::string_view path) {
                                                     during->beforeListing(folderFd, path);
                                                 }}))
                .run();
        round.record = during->record();
        round.log.push_back(again ? "rescan" : "scan");
        hv::TreeArrival arrival;
        arrival.origin = origin;
        arrival.tree = std::move(tree);
        arrival.scanDate = std::chrono::system_clock::now();
        arrival.recordedSince = started;
        show(round, std::move(arrival));
    }

    /// Quits and reopens: saves the tree with its bin as the app does, reads both back and shows them.
    void reopen(Round& round) {
        const std::shared_ptr<hv::FileTree> tree = round.source->state().tree();
        fs::create_directories(dataHome / "Scans");
        const hv::ScanStore store(dataHome / "Scans", 0);
        hv::SavedScanInfo info;
        info.rootPath = round.source->id();
        info.date = std::chrono::system_clock::now();
        info.nodeCount = uint64_t(tree->descendantCount(tree->root())) + 1;
        info.collectedPaths = round.report->collectedPaths();
        info.collectedStamps = round.report->collectedStamps();
        info.recordedSince = round.source->recordedSince();
        store.save(hv::TreeArchive::Snapshot(std::vector<hv::TreeArchive::Item>{
                       {info.rootPath, tree.get(), round.report->collectedNodes()}}),
                   info);
        const std::optional<hv::SavedScanInfo> described = store.info(info.rootPath);
        ASSERT_TRUE(described) << "the saved scan is not offered";
        hv::TreeArrival arrival;
        arrival.origin = hv::TreeArrival::Origin::savedScan;
        arrival.tree = store.loadTree(info.rootPath);
        arrival.scanDate = described->date;
        arrival.recordedSince = described->recordedSince;
        arrival.collectedPaths = described->collectedPaths;
        arrival.collectedStamps = described->collectedStamps;
        store.deleteScan(info.rootPath);
        round.log.push_back("quit and reopen");
        show(round, std::move(arrival));
    }

    void show(Round& round, hv::TreeArrival arrival) {
        model->showTree(round.source, std::move(arrival));
        round.report = &dynamic_cast<ReportModel&>(*model->reportModel(round.source));
    }
    /// Sometimes, as the emptying acts on a file, a program saves another file onto its name by a rename, as
    /// editors and sync tools do: the new file must stay, and what the rename itself freed is not the
    /// emptying's.
    void renameOntoNamesAsTheyGo(Round& round) {
        hv::DeletionSeam::install([&round](int dirFd, const std::string& name) {
            if (!round.chance(30)) return;
            struct stat st {};
            if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) return;
            char folder[PATH_MAX] = {};
            const std::string link = "/proc/self/fd/" + std::to_string(dirFd);
            const ssize_t n = ::readlink(link.c_str(), folder, sizeof folder - 1);
            const fs::path path = fs::path(std::string(folder, size_t(std::max<ssize_t>(n, 0)))) / name;
            const std::optional<Seen> replaced = round.disk.one(path);
            const fs::path saved = round.freshOutName();
            const uint64_t id = round.disk.writeFile(saved, round.someSize());
            if (id == 0) return;
            if (::renameat(AT_FDCWD, saved.c_str(), dirFd, name.c_str()) != 0) {
                std::error_code ec;
                fs::remove(saved, ec);
                return;
            }
            if (st.st_nlink == 1) round.freedByRenames += uint64_t(st.st_blocks) * 512;
            if (replaced && replaced->id != 0) round.replacedByRenames.insert(replaced->id);
            const std::string below = path.lexically_relative(round.root()).string();
            round.made(id, "a rename onto " + below + " as the emptying acted on it");
            round.renamedOnto[id] = below;
            round.log.push_back("mv " + saved.filename().string() + " " + below + " (id " +
                                std::to_string(id) + ", as the emptying acted on it)");
        });
    }

    std::vector<Finding> empty(Round& round, std::optional<DeletionMode> chosen = std::nullopt) {
        if (round.reopenAtEmptying) reopenUnchecked(round);
        ReportModel& report = *round.report;
        // The reopen may have found every item gone.
        if (report.collected().empty()) return {};
        const DeletionMode mode =
            chosen.value_or(round.chance(50) ? DeletionMode::permanent : DeletionMode::moveToTrash);
        const bool forGood = mode == DeletionMode::permanent;
        const fs::path trashFiles = dataHome / "Trash" / "files";
        const std::vector<ReportModel::CollectedItem> items = report.collected();
        const Picture beforeRoot = round.disk.picture(round.root());
        const Picture beforeOut = round.disk.picture(round.out());
        const Picture beforeTrash = round.disk.picture(trashFiles);
        const Picture beforeMoved = round.disk.picture(round.base / "moved-scan");
        if (!chosen && round.chance(30)) renameOntoNamesAsTheyGo(round);
        report.startDeletion(mode);
        h.scheduler->advance(ReportModel::countdownDelay);
        std::vector<Finding> found;
        const bool ended = hvtest::processEventsUntil(
            [&] { return report.deletionPhase().is(ReportModel::DeletionPhase::Case::finished); });
        hv::DeletionSeam::install({});
        if (!ended) {
            found.push_back({"no end", "the emptying did not finish"});
            return found;
        }
        const uint64_t freed = report.deletionPhase().freed();
        const std::vector<ReportModel::CollectedItem> left = report.collected();
        const Picture afterRoot = round.disk.picture(round.root());
        const Picture afterOut = round.disk.picture(round.out());
        const Picture afterTrash = round.disk.picture(trashFiles);
        const Picture afterMoved = round.disk.picture(round.base / "moved-scan");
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
            for (const auto& [item, seen] : round.seenAt)
                for (const auto& [path, s] : seen)
                    std::fprintf(stderr, "seen when %s was collected: %s id %llu\n", item.c_str(),
                                 path.c_str(), static_cast<unsigned long long>(s.id));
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
            const auto now = beforeRoot.find(it.path);
            if (as == round.collectedAs.end() || as->second.first == 0)
                it.why = "collected where the tree recorded nothing";
            else if (!as->second.second)
                it.why = "nothing was on disk when it was collected";
            else if (now == beforeRoot.end() || now->second.id != as->second.first)
                it.why = "the object there is not the one the tree recorded when it was collected";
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
            if (round.replacedByRenames.contains(seen.id)) continue;
            const Item* item = itemOf(path);
            if (!item) {
                found.push_back({"removed outside every collected item", path + ", " + describe(seen.id)});
                continue;
            }
            if (reported.contains(item->path)) continue;
            const Picture& seenThen = round.seenAt[item->path];
            const auto rec = seenThen.find(path);
            const bool recorded = rec != seenThen.end() && rec->second.id == seen.id;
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
            const std::string kind = rec == seenThen.end()
                                         ? "entry added inside a collected folder removed"
                                         : "entry replaced inside a collected folder removed";
            found.push_back({kind + (forGood ? " (for good)" : " (to the Trash)"),
                             path + " in " + item->path + ", " + describe(seen.id) +
                                 "; when it was collected the tree recorded " +
                                 (rec == seenThen.end() ? std::string("nothing there")
                                                        : "id " + std::to_string(rec->second.id))});
        }
        for (const auto& [path, seen] : beforeMoved)
            if (const auto after = afterMoved.find(path);
                after == afterMoved.end() || after->second.id != seen.id)
                found.push_back({"removed through a link in the scanned folder's place",
                                 "moved-scan/" + path + ", " + describe(seen.id)});
        for (const auto& [path, seen] : beforeOut)
            if (const auto after = afterOut.find(path);
                after == afterOut.end() || after->second.id != seen.id)
                found.push_back(
                    {"removed outside the scanned folder", "out/" + path + ", " + describe(seen.id)});

        for (const auto& [id, path] : round.renamedOnto) {
            const auto has = [id](const Picture& p) {
                return std::any_of(p.begin(), p.end(),
                                   [id](const auto& entry) { return entry.second.id == id; });
            };
            if (has(afterTrash))
                found.push_back({"a file renamed onto a name as it went was moved to the Trash", path});
            else if (!has(afterRoot) && !has(afterOut) && !has(afterMoved))
                found.push_back({std::string("a file renamed onto a name as it went was removed") +
                                     (forGood ? " (for good)" : " (to the Trash)"),
                                 path + ", " + describe(id)});
        }

        // Freed is what the disk lost: for good, the objects whose last link went; to the Trash, what moved.
        // A file renamed onto a name as the emptying went may bear an inode number the emptying freed.
        std::set<std::pair<uint64_t, uint64_t>> present;
        for (const Picture* p : {&afterRoot, &afterOut, &afterTrash})
            for (const auto& [path, seen] : *p)
                if (!round.renamedOnto.contains(seen.id)) present.insert({seen.device, seen.inode});
        std::set<std::pair<uint64_t, uint64_t>> counted;
        uint64_t lost = 0;
        if (forGood) {
            for (const Picture* p : {&beforeRoot, &beforeOut, &beforeTrash})
                for (const auto& [path, seen] : *p)
                    if (seen.kind != Kind::folder && !present.contains({seen.device, seen.inode}) &&
                        counted.insert({seen.device, seen.inode}).second)
                        lost += seen.allocated;
            lost -= std::min(lost, round.freedByRenames);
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

        // What was collected and left alone since goes; and what stays of what was collected has a reason to:
        // it changed, it holds what must stay, or the item was read again, rightly, and changed meanwhile.
        const bool births = hasBirthTimes(round.root());
        for (const Item& item : bin) {
            const std::string absolute = (round.root() / item.path).string();
            // A bin reopened and emptied before its check came back is refused whole, rightly.
            if (!item.proven || round.rootReplaced || round.unchecked) continue;
            const Picture& seenThen = round.seenAt[item.path];
            const bool holdsMount = !round.mountedAt.empty() && isAtOrBelow(round.mountedAt, item.path);
            const bool renamedOnto =
                std::any_of(round.renamedOnto.begin(), round.renamedOnto.end(),
                            [&](const auto& r) { return isAtOrBelow(r.second, item.path); });
            bool untouched = !holdsMount && !renamedOnto;
            for (auto it = beforeRoot.lower_bound(item.path);
                 untouched && it != beforeRoot.end() && isAtOrBelow(it->first, item.path); ++it) {
                const auto rec = seenThen.find(it->first);
                untouched = rec != seenThen.end() && rec->second.id == it->second.id &&
                            !round.touched.contains(it->second.id);
            }
            for (const auto& [path, seen] : seenThen)
                untouched = untouched && beforeRoot.count(path) > 0;
            for (std::string up = parentOf(item.path); untouched && !up.empty(); up = parentOf(up))
                untouched = beforeRoot.count(up) && round.record.count(up) &&
                            beforeRoot.at(up).id == round.record.at(up).id;
            const auto rowError =
                std::find_if(left.begin(), left.end(), [&](const ReportModel::CollectedItem& l) {
                    return l.path == absolute && l.error.has_value();
                });
            if (untouched) {
                ++untouchedItems;
                bool gone = true;
                for (auto it = beforeRoot.lower_bound(item.path);
                     it != beforeRoot.end() && isAtOrBelow(it->first, item.path); ++it)
                    gone = gone && !afterRoot.count(it->first);
                if (!forGood) gone = gone && movedTops.contains(beforeRoot.at(item.path).id);
                if (!gone)
                    found.push_back(
                        {std::string("untouched item stayed") + (forGood ? " (for good)" : " (to the Trash)"),
                         item.path + (rowError != left.end() ? ": " + rowError->error->toStdString()
                                                             : std::string(" without a reason"))});
                continue;
            }
            if (!forGood || holdsMount || renamedOnto || rowError != left.end()) continue;
            // Each object seen at collecting that is still that object, unchanged, goes.
            const bool wasReadAgain = round.readAgain.contains(item.path);
            for (const auto& [path, seen] : seenThen) {
                const auto now = beforeRoot.find(path);
                if (now == beforeRoot.end() || now->second.id != seen.id || round.touched.contains(seen.id))
                    continue;
                if (!afterRoot.count(path)) continue;
                // A folder that holds what stays, stays.
                bool holds = false;
                for (auto it = afterRoot.upper_bound(path);
                     !holds && it != afterRoot.end() && isAtOrBelow(it->first, path); ++it)
                    holds = it->first != path;
                if (holds || wasReadAgain) continue;
                // Without birth times a folder whose entries changed is another object to the deleter, and
                // what it holds is not looked at; with whole-second times what was made by the script may lie
                // in the tick of its folder's reading.
                bool folderChanged = false;
                for (std::string up = parentOf(path); !folderChanged && isAtOrBelow(up, item.path);
                     up = parentOf(up)) {
                    folderChanged = seenThen.count(up) && round.touched.contains(seenThen.at(up).id);
                    if (up.empty()) break;
                }
                if ((!births && folderChanged) || (!births && round.madeBy.count(seen.id))) continue;
                found.push_back({"object seen at collecting and left alone stayed (for good)",
                                 path + " in " + item.path + ", " + describe(seen.id)});
            }
        }
        return found;
    }

    hvtest::ModelHarness h;
    std::shared_ptr<NotedLiveUpdaters> noted; ///< live updates on: the updaters' listings
    std::unique_ptr<hv::AppModel> model;
    fs::path dataHome;
    bool verbose = false;
    bool live = false;           ///< live updates on: a watch and an updater follow each round
    bool mountsBelow = false;    ///< root: some rounds mount a tmpfs below a folder
    bool wholeSeconds = false;   ///< the file system's timestamps count whole seconds
    uint64_t untouchedItems = 0; ///< items checked for having gone (verbose runs print the count)
};

TEST_F(DeletionOracle, OnTheTestFoldersFileSystem) {
    hv::test::TempDir dir;
    runOn(dir.path(), {"the test folder's file system", 40});
}

// After the collect, a file the user saw elsewhere in the scan is moved over one in the collected folder,
// and the tree reads the folder again: by a rescan, or as live updates do when the folder above is moved out
// and back, followed by a quit and reopen. The tree then records the moved file where the collect saw
// another, and only the seal of what the folder held tells: the folder stays whole, with a notice, and the
// moved file with it.
TEST_F(DeletionOracle, AFileSeenElsewhereMovedIntoACollectedFolderStays) {
    for (const bool reopens : {false, true}) {
        SCOPED_TRACE(reopens ? "its parent moved out and back, then a quit and reopen" : "a rescan");
        hv::test::TempDir dir;
        IdDisk disk(dir.path());
        startModel(dir.path(), false);
        Round round(1, dir.path() / "r", disk);
        const fs::path root = round.root();
        fs::create_directories(round.base);
        disk.makeFolder(root);
        disk.makeFolder(round.out());
        disk.makeFolder(root / "album");
        disk.makeFolder(root / "album/photos");
        disk.writeFile(root / "album/photos/x.bin", 5000);
        disk.writeFile(root / "album/photos/y.bin", 6000);
        disk.makeFolder(root / "docs");
        const uint64_t moved = disk.writeFile(root / "docs/seen.bin", 7000);
        tick(false);
        round.source = hv::Source::forFolder(root.string(), *model->services().icons);
        model->setSources({round.source});
        scan(round, hv::TreeArrival::Origin::scan);
        tick(false);
        collectPath(round, "album/photos");
        ASSERT_EQ(round.report->collected().size(), 1u);
        tick(false);

        for (const char* path : {"docs/seen.bin", "album/photos/x.bin"}) {
            round.touch(root / path);
            round.touchParent(root / path);
        }
        fs::rename(root / "docs/seen.bin", root / "album/photos/x.bin");
        if (reopens) {
            round.touch(root / "album");
            fs::rename(root / "album", round.out() / "album");
            fs::rename(round.out() / "album", root / "album");
            refresh(round, "album", true);
            reopen(round);
        } else {
            scan(round, hv::TreeArrival::Origin::scan);
        }
        const std::vector<Finding> found = empty(round, DeletionMode::permanent);

        for (const Finding& f : found)
            ADD_FAILURE() << f.kind << ": " << f.detail;
        const std::optional<Seen> there = disk.one(root / "album/photos/x.bin");
        EXPECT_TRUE(there && there->id == moved) << "the moved file is gone";
        EXPECT_TRUE(disk.one(root / "album/photos/y.bin")) << "the folder did not stay whole";
        EXPECT_TRUE(round.report->notice().has_value()) << "the folder stays without a notice";
        model->setSources({});
    }
}

TEST_F(DeletionOracle, OnTmpfs) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    hv::test::TempDir dir;
    const fs::path mount = dir.mkdir("tmpfs");
    hv::test::ScopedTmpfs tmpfs(mount, "64m");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.failure();
    runOn(mount, {"tmpfs", 40});
}

/// ext4 gives a freed inode number to the very next object made: where the faults hide. Most rounds run here.
class DeletionOracleOnExt4 : public DeletionOracle {
protected:
    void run(const Setting& setting) {
        hv::test::TempDir dir;
        const fs::path mount = dir.mkdir("ext4");
        hv::test::ScopedLoopImage image(dir.path() / "ext4.img", mount, "ext4", {"-q", "-F"}, 96u << 20);
        if (!image.mounted()) GTEST_SKIP() << image.failure();
        runOn(mount, setting);
    }
};

TEST_F(DeletionOracleOnExt4, LiveUpdatesOff) {
    run({"ext4, live updates off", 150});
}

TEST_F(DeletionOracleOnExt4, LiveUpdatesOn) {
    run({"ext4, live updates on", 120, false, true});
}

/// 128-byte inodes leave no room for birth times; timestamps count whole seconds.
class DeletionOracleOnExt2 : public DeletionOracle {
protected:
    void run(const Setting& setting) {
        hv::test::TempDir dir;
        const fs::path mount = dir.mkdir("ext2");
        hv::test::ScopedLoopImage image(dir.path() / "ext2.img", mount, "ext2", {"-q", "-F", "-I", "128"},
                                        96u << 20);
        if (!image.mounted()) GTEST_SKIP() << image.failure();
        runOn(mount, setting);
    }
};

TEST_F(DeletionOracleOnExt2, WithoutBirthTimesLiveUpdatesOff) {
    run({"ext2 without birth times, live updates off", 80, true});
}

TEST_F(DeletionOracleOnExt2, WithoutBirthTimesLiveUpdatesOn) {
    run({"ext2 without birth times, live updates on", 40, true, true});
}

} // namespace
