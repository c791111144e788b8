#include "delete/Deleter.h"
#include "DeepTree.h"
#include "SystemFixtures.h"
#include "TestSupport.h"
#include "base/ErrnoText.h"
#include "base/IsolatedName.h"
#include "base/UniqueFd.h"
#include "base/WallTime.h"
#include "delete/AsideEntry.h"
#include "delete/DeletionSeam.h"
#include "delete/RecordedContents.h"
#include "delete/RemovalPool.h"
#include "scan/DiskScanner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace hv {

void PrintTo(const DeletionOutcome& outcome, std::ostream* out) {
    *out << "{" << outcome.path << ", " << outcome.error.value_or("(no error)") << ", result "
         << int(outcome.result) << ", freed " << outcome.freedBytes << ", left " << outcome.leftInPlace
         << "}";
}

namespace {

using test::ScopedLoopImage;
using test::TempDir;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool isPresent(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

/// The allocated bytes of the files at and below `path` (`skip` and what it holds left out), each object
/// once: what removing it all frees.
uint64_t allocatedBelow(const fs::path& path, const fs::path& skip = {}) {
    std::set<std::pair<dev_t, ino_t>> seen;
    uint64_t bytes = 0;
    const auto add = [&](const fs::path& at) {
        struct stat st {};
        // Folders' own blocks count nowhere, as in the scan's totals.
        if (::lstat(at.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
            seen.insert({st.st_dev, st.st_ino}).second)
            bytes += uint64_t(st.st_blocks) * 512;
    };
    add(path);
    if (fs::is_directory(fs::symlink_status(path)))
        for (auto it = fs::recursive_directory_iterator(path); it != fs::recursive_directory_iterator();
             ++it) {
            if (it->path() == skip) {
                it.disable_recursion_pending();
                continue;
            }
            add(it->path());
        }
    return bytes;
}

Trash privateTrash(const TempDir& dir) {
    return Trash((dir.path() / "data").string(), ::getuid());
}

std::vector<DeletionOutcome> run(const std::vector<std::string>& paths, DeletionMode mode,
                                 const Trash& trash) {
    return Deleter::deleteItems(paths, mode, nullptr, trash);
}

/// A mount made for one test and always detached again; skips the test where mounting is not permitted.
class ScopedMount {
public:
    /// `source` empty: a fresh tmpfs; otherwise a bind mount of `source`.
    ScopedMount(const fs::path& target, const fs::path& source = {}) : m_target(target) {
        const int rc = source.empty() ? ::mount("hvtest", target.c_str(), "tmpfs", 0, "size=4m")
                                      : ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr);
        m_mounted = rc == 0;
        m_error = errno;
    }
    ~ScopedMount() {
        if (m_mounted) ::umount2(m_target.c_str(), MNT_DETACH);
    }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    [[nodiscard]] bool mounted() const { return m_mounted; }
    [[nodiscard]] int error() const { return m_error; }

private:
    fs::path m_target;
    bool m_mounted = false;
    int m_error = 0;
};

#define MOUNT_OR_SKIP(guard)                                                                                 \
    if (!(guard).mounted()) GTEST_SKIP() << "cannot mount here: " << errnoText((guard).error())

// ---- modes ----------------------------------------------------------------------------------------------

TEST(DeletionModeTest, RawValuesRoundTripAndOnlyExactTextsParse) {
    for (const DeletionMode mode : allDeletionModes)
        EXPECT_EQ(deletionModeFromRawValue(rawValue(mode)), mode);
    EXPECT_EQ(rawValue(DeletionMode::moveToTrash), "moveToTrash");
    EXPECT_EQ(rawValue(DeletionMode::permanent), "permanent");
    for (const char* text : {"", "Permanent", "movetotrash", "permanent ", "trash"})
        EXPECT_EQ(deletionModeFromRawValue(text), std::nullopt) << text;
}

// ---- the run -------------------------------------------------------------------------------------------

TEST(DeleterTest, EveryPathGetsItsOutcomeAndCallbackInOrderWhateverFails) {
    for (const DeletionMode mode : allDeletionModes) {
        SCOPED_TRACE(rawValue(mode));
        TempDir dir;
        const std::string first = dir.write("first.txt", 10).string();
        // A symbolic-link loop in the middle of the path: it cannot be examined, so it must not count as
        // done.
        fs::create_symlink("loop", dir.path() / "loop");
        const std::string unexaminable = (dir.path() / "loop/x").string();
        const std::string missing = (dir.path() / "never-existed").string();
        const std::string last = dir.write("last.txt", 10).string();
        const uint64_t firstBytes = allocatedBelow(first);

        std::vector<size_t> calls;
        std::vector<DeletionOutcome> told;
        const auto outcomes = Deleter::deleteItems(
            {first, unexaminable, missing, last}, mode,
            [&](size_t k, const DeletionOutcome& outcome) {
                calls.push_back(k);
                told.push_back(outcome);
            },
            privateTrash(dir));

        EXPECT_EQ(calls, (std::vector<size_t>{1, 2, 3, 4}));
        EXPECT_EQ(told, outcomes) << "each item's outcome as it finishes";
        ASSERT_EQ(outcomes.size(), 4u);
        const DeletionResult gone =
            mode == DeletionMode::moveToTrash ? DeletionResult::movedToTrash : DeletionResult::removed;
        EXPECT_EQ(outcomes[0], (DeletionOutcome{first, std::nullopt, gone, firstBytes}));
        // Only the system's text: its number goes with it, for the app to say it in a sentence.
        EXPECT_EQ(outcomes[1],
                  (DeletionOutcome{unexaminable, errnoText(ELOOP), DeletionResult::failed, 0, 0, 0, ELOOP}));
        // Not there: done, but nothing was removed.
        EXPECT_EQ(outcomes[2], (DeletionOutcome{missing, std::nullopt, DeletionResult::notThere}));
        EXPECT_TRUE(outcomes[3].succeeded());
        EXPECT_FALSE(isPresent(first));
        EXPECT_FALSE(isPresent(last));

        calls.clear();
        EXPECT_TRUE(Deleter::deleteItems(
                        std::vector<std::string>{}, mode,
                        [&](size_t k, const DeletionOutcome&) { calls.push_back(k); }, privateTrash(dir))
                        .empty());
        EXPECT_TRUE(calls.empty());
    }
}

struct TrashInfo {
    std::string path;
    std::string date;
};

/// Parses a .trashinfo file; fails the test when it is not exactly the three lines we write.
TrashInfo readTrashInfo(const fs::path& file) {
    static const std::regex form("\\[Trash Info\\]\nPath=([^\n]*)\nDeletionDate=([^\n]*)\n");
    std::smatch match;
    const std::string text = readFile(file);
    if (!std::regex_match(text, match, form)) {
        ADD_FAILURE() << "malformed " << file << ": " << text;
        return {};
    }
    return {match[1], match[2]};
}

FileIdentity identityOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {st.st_dev, st.st_ino};
}

/// Every file below `path` (the path itself when it is one) with its contents, links by their target.
std::map<std::string, std::string> contentsBelow(const fs::path& path) {
    std::map<std::string, std::string> out;
    if (fs::is_symlink(path)) return {{"", "-> " + fs::read_symlink(path).string()}};
    if (!fs::is_directory(path)) return {{"", readFile(path)}};
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
        const std::string relative = fs::relative(entry.path(), path).string();
        if (entry.is_symlink())
            out[relative] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            out[relative] = readFile(entry.path());
        else
            out[relative] = "folder";
    }
    return out;
}

/// A moment later by the file system's clock, which moves in ticks: an object made in the same tick as
/// another bears the same birth time.
void aTickLater() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

/// Removes `relative` and makes it again under its name (a folder, or a file of the same size), a few times
/// when needed, until the new object has the freed inode number, as it usually gets at once.
void remakeInPlace(const TempDir& d, const std::string& relative, bool folder) {
    aTickLater();
    const fs::path path = d.path() / relative;
    const uint64_t inode = identityOf(path).inode;
    const uintmax_t size = folder ? 0 : fs::file_size(path);
    for (int attempt = 0; attempt < 10; ++attempt) {
        fs::remove_all(path);
        if (folder)
            fs::create_directory(path);
        else
            d.write(relative, size);
        if (identityOf(path).inode == inode) return;
    }
}

/// The item at `scanned`/`relative` as the Waste bin collects it from a scan: its identity, kind and stamp,
/// the moment, the folders from the scanned folder down and, for a folder, what the tree records below it.
DeletionItem collect(const fs::path& scanned, const std::string& relative) {
    aTickLater(); // what was made before collecting was born before it
    const std::chrono::system_clock::time_point readAt = ObjectStamp::birthDivide();
    const auto tree = DiskScanner(scanned.string(), ScanOptions({.workerCount = 2})).run();
    const NodeRef node = test::at(*tree, relative);
    DeletionItem item;
    item.path = (scanned / relative).string();
    item.identity = tree->identity(node);
    item.kind = tree->isDirectory(node)                          ? ItemKind::folder
                : tree->flags(node).contains(NodeFlags::symlink) ? ItemKind::symlink
                                                                 : ItemKind::other;
    item.stamp = ObjectStamp::take(AT_FDCWD, item.path.c_str());
    item.scannedFolder = tree->rootPath();
    for (std::optional<NodeRef> folder = tree->parent(node); folder; folder = tree->parent(*folder))
        item.folderChain.insert(item.folderChain.begin(), tree->identity(*folder).value());
    if (tree->isDirectory(node))
        item.contents = RecordedContents::fromTree(*tree, node, [readAt](NodeRef) { return readAt; });
    return item;
}

/// What a scan of `folder` records below it, as if each folder had been read at `readAt`.
std::shared_ptr<const RecordedContents> recordedBelow(const std::string& folder,
                                                      std::chrono::system_clock::time_point readAt) {
    const auto tree = DiskScanner(folder, ScanOptions({.workerCount = 2})).run();
    return RecordedContents::fromTree(*tree, tree->root(), [readAt](NodeRef) { return readAt; });
}

TEST(DeleterTest, AnItemIsRemovedOnlyWhileItsPathLeadsToTheObjectRecorded) {
    struct Case {
        const char* name;
        /// Makes the item and anything else it needs; the item is recorded after this.
        std::function<void(TempDir&)> make;
        /// What happens to the path after the item was recorded.
        std::function<void(TempDir&)> then;
        DeletionResult expected;
        /// Only the stamp, the folders above or the record below tell this case: an item known by its
        /// identity alone is not tried.
        bool needsRecord = false;
        std::string item = "item"; // relative to the test folder
        std::string scanned = "";  // the folder the item was collected from, relative to the test folder
        std::vector<std::string> stays = {};        // still there after the deletion, in both modes
        std::vector<std::string> staysForGood = {}; // still there after a permanent deletion
        uint64_t leftInPlace = 0;                   // with a permanent deletion
        /// Changes the recorded item after `then`.
        std::function<void(DeletionItem&)> adjust = {};
    };
    const auto fileOf = [](size_t bytes) { return [bytes](TempDir& d) { d.write("item", bytes); }; };
    const auto folderWithFiles = [](TempDir& d) {
        d.write("item/a.bin", 3000);
        d.write("item/deep/d.bin", 100);
    };
    // The inode number came back to the path: only what tells a newer object apart remains to see it.
    const auto numberTakenOver = [](DeletionItem& item) {
        item.identity = identityOf(item.path);
        item.stamp->identity = *item.identity;
    };
    const auto parentInto = [](const char* replacement) {
        return [replacement](TempDir& d) {
            fs::create_directories(d.path() / "out");
            fs::rename(d.path() / "tree/sub2", d.path() / "out/sub2.old");
            fs::create_directory(d.path() / replacement);
            fs::create_hard_link(d.path() / "out/sub2.old/g.bin", d.path() / replacement / "g.bin");
            if (std::string_view(replacement) != "tree/sub2")
                fs::create_directory_symlink(d.path() / replacement, d.path() / "tree/sub2");
        };
    };
    const std::vector<Case> cases = {
        {"unchanged file", fileOf(4096), [](TempDir&) {}, DeletionResult::removed},
        {"unchanged folder", folderWithFiles, [](TempDir&) {}, DeletionResult::removed},
        {"renamed away", fileOf(4096), [](TempDir& d) { fs::rename(d.path() / "item", d.path() / "ren"); },
         DeletionResult::notThere},
        {"file replaced by another file", fileOf(4096),
         [](TempDir& d) {
             fs::rename(d.path() / "item", d.path() / "old");
             d.write("item", 4096);
         },
         DeletionResult::changed},
        {"file replaced by a link to a large file elsewhere", fileOf(4096),
         [](TempDir& d) {
             fs::remove(d.path() / "item");
             d.write("elsewhere/large.bin", 7 << 20);
             fs::create_symlink(d.path() / "elsewhere/large.bin", d.path() / "item");
         },
         DeletionResult::changed},
        // The freed inode number is usually handed to the link at once: only the kind tells them apart.
        {"file removed and a link made at once in its place", fileOf(4096),
         [](TempDir& d) {
             d.write("elsewhere/large.bin", 7 << 20);
             fs::remove(d.path() / "item");
             fs::create_symlink(d.path() / "elsewhere/large.bin", d.path() / "item");
         },
         DeletionResult::changed},
        {"folder replaced by a link to another folder", folderWithFiles,
         [](TempDir& d) {
             fs::remove_all(d.path() / "item");
             d.write("other/keep.bin", 5000);
             fs::create_symlink(d.path() / "other", d.path() / "item");
         },
         DeletionResult::changed},
        {"two sibling folders swapped names", folderWithFiles,
         [](TempDir& d) {
             d.write("beta/b.bin", 1500);
             fs::rename(d.path() / "item", d.path() / ".swap");
             fs::rename(d.path() / "beta", d.path() / "item");
             fs::rename(d.path() / ".swap", d.path() / "beta");
         },
         DeletionResult::changed},
        // Removed and made again under the same name: the new object usually gets the same inode number.
        {"file removed and written again", fileOf(65536), [](TempDir& d) { remakeInPlace(d, "item", false); },
         DeletionResult::changed, true},
        {"file written again, its inode number taken over",
         fileOf(65536),
         [](TempDir& d) { remakeInPlace(d, "item", false); },
         DeletionResult::changed,
         true,
         "item",
         "",
         {},
         {},
         0,
         numberTakenOver},
        {"folder removed and made again", folderWithFiles,
         [](TempDir& d) {
             remakeInPlace(d, "item", true);
             d.write("item/new.bin", 5000);
         },
         DeletionResult::changed, true},
        {"folder made again, its inode number taken over",
         folderWithFiles,
         [](TempDir& d) {
             remakeInPlace(d, "item", true);
             d.write("item/new.bin", 5000);
         },
         DeletionResult::changed,
         true,
         "item",
         "",
         {},
         {},
         0,
         numberTakenOver},
        // A folder removed for good loses only what was recorded below it; to the Trash it moves whole.
        {"folder that grew a file and a folder with a file",
         folderWithFiles,
         [](TempDir& d) {
             d.write("item/new1.bin", 23000);
             d.write("item/later/new2.bin", 24000);
         },
         DeletionResult::removed,
         true,
         "item",
         "",
         {},
         {"item/new1.bin", "item/later/new2.bin"},
         2},
        {"file below replaced by another under its name",
         folderWithFiles,
         [](TempDir& d) {
             fs::rename(d.path() / "item/a.bin", d.path() / "a.old");
             d.write("item/a.bin", 3000);
         },
         DeletionResult::removed,
         true,
         "item",
         "",
         {"a.old"},
         {"item/a.bin"},
         1},
        {"file below removed and written again",
         folderWithFiles,
         [](TempDir& d) { remakeInPlace(d, "item/deep/d.bin", false); },
         DeletionResult::removed,
         true,
         "item",
         "",
         {},
         {"item/deep/d.bin"},
         1},
        {"entries below born after their folders were read",
         folderWithFiles,
         [](TempDir&) {},
         DeletionResult::removed,
         true,
         "item",
         "",
         {},
         {"item/a.bin", "item/deep/d.bin"},
         2,
         [](DeletionItem& item) { item.contents = recordedBelow(item.path, hv::wallTime(1, 0)); }},
        // The folders above the item are checked too, and never followed when they became links.
        {"unchanged file below folders", [](TempDir& d) { d.write("tree/sub/deeper/item.bin", 9000); },
         [](TempDir&) {}, DeletionResult::removed, false, "tree/sub/deeper/item.bin", "tree"},
        {"parent folder replaced by a link to a folder outside holding a link of the item",
         [](TempDir& d) { d.write("tree/sub2/g.bin", 15000); },
         parentInto("out/o2"),
         DeletionResult::changed,
         true,
         "tree/sub2/g.bin",
         "tree",
         {"out/o2/g.bin", "out/sub2.old/g.bin"}},
        {"parent folder moved away and made again holding a link of the item",
         [](TempDir& d) { d.write("tree/sub2/g.bin", 15000); },
         parentInto("tree/sub2"),
         DeletionResult::changed,
         true,
         "tree/sub2/g.bin",
         "tree",
         {"tree/sub2/g.bin", "out/sub2.old/g.bin"}},
        {"scanned folder moved away with a link to it left in its place",
         [](TempDir& d) { d.write("tree/sub/item.bin", 12000); },
         [](TempDir& d) {
             fs::rename(d.path() / "tree", d.path() / "tree.moved");
             fs::create_directory_symlink(d.path() / "tree.moved", d.path() / "tree");
         },
         DeletionResult::changed,
         true,
         "tree/sub/item.bin",
         "tree",
         {"tree.moved/sub/item.bin"}},
        // Freed is what the disk lost: an object another link keeps frees nothing, one linked twice once.
        {"file with a second link outside the scanned folder",
         [](TempDir& d) {
             d.write("tree/a1.bin", 300000);
             fs::create_directory(d.path() / "out");
             fs::create_hard_link(d.path() / "tree/a1.bin", d.path() / "out/a1.bin");
         },
         [](TempDir&) {},
         DeletionResult::removed,
         false,
         "tree/a1.bin",
         "tree",
         {"out/a1.bin"}},
        {"folder holding two links of one file",
         [](TempDir& d) {
             d.write("item/x.bin", 100000);
             fs::create_hard_link(d.path() / "item/x.bin", d.path() / "item/y.bin");
         },
         [](TempDir&) {}, DeletionResult::removed},
    };
    for (const DeletionMode mode : allDeletionModes) {
        for (const Case& c : cases) {
            for (const bool recorded : {false, true}) {
                if (c.needsRecord && !recorded) continue;
                SCOPED_TRACE(std::string(rawValue(mode)) + ": " + c.name +
                             (recorded ? " (collected from a scan)" : " (by its identity)"));
                TempDir dir;
                c.make(dir);
                const fs::path path = dir.path() / c.item;
                DeletionItem item =
                    recorded ? collect(dir.path() / c.scanned, fs::path(c.item).lexically_relative(c.scanned))
                             : DeletionItem{path.string(), identityOf(path),
                                            fs::is_directory(path) ? ItemKind::folder : ItemKind::other};
                c.then(dir);
                if (c.adjust) c.adjust(item);
                const bool present = isPresent(path);
                const auto before = present ? contentsBelow(path) : std::map<std::string, std::string>{};
                const fs::path data = dir.path() / "data";
                const uint64_t onDisk = allocatedBelow(dir.path(), data);

                const auto outcomes =
                    Deleter::deleteItems(std::vector<DeletionItem>{item}, mode, nullptr, privateTrash(dir));

                ASSERT_EQ(outcomes.size(), 1u);
                const DeletionOutcome& outcome = outcomes[0];
                const bool forGood = mode == DeletionMode::permanent;
                DeletionResult expected = c.expected;
                if (expected == DeletionResult::removed && !forGood) expected = DeletionResult::movedToTrash;
                EXPECT_EQ(outcome.result, expected) << outcome.error.value_or("");
                EXPECT_EQ(outcome.freedSpace(), c.expected == DeletionResult::removed);
                const fs::path trashed = data / "Trash/files" / path.filename();
                if (c.expected == DeletionResult::changed) {
                    EXPECT_EQ(outcome.error, std::string(Deleter::changedText));
                    // Nothing of what the path leads to now was touched, nor what a link there points to.
                    EXPECT_EQ(contentsBelow(path), before);
                    EXPECT_FALSE(isPresent(trashed));
                    EXPECT_FALSE(isPresent(data / "Trash/info" / (path.filename().string() + ".trashinfo")));
                } else if (c.expected == DeletionResult::notThere) {
                    EXPECT_TRUE(outcome.succeeded());
                    EXPECT_TRUE(isPresent(dir.path() / "ren"));
                } else {
                    EXPECT_EQ(isPresent(path), forGood && c.leftInPlace > 0);
                }
                if (!forGood && outcome.result == DeletionResult::movedToTrash) {
                    EXPECT_EQ(
                        readTrashInfo(data / "Trash/info" / (path.filename().string() + ".trashinfo")).path,
                        (fs::canonical(dir.path()) / c.item).string());
                }
                // What the deletion says it freed is what the disk lost; to the Trash, what moved.
                const uint64_t lost = onDisk - allocatedBelow(dir.path(), data);
                EXPECT_EQ(outcome.freedBytes, !outcome.freedSpace() ? 0
                                              : forGood             ? lost
                                                                    : allocatedBelow(trashed));
                EXPECT_EQ(outcome.leftInPlace, forGood ? c.leftInPlace : 0);
                for (const std::string& stays : c.stays)
                    EXPECT_TRUE(isPresent(dir.path() / stays)) << stays;
                for (const std::string& stays : c.staysForGood)
                    EXPECT_EQ(isPresent(dir.path() / stays), forGood) << stays;
                if (fs::exists(dir.path() / "elsewhere")) {
                    EXPECT_EQ(fs::file_size(dir.path() / "elsewhere/large.bin"), 7u << 20);
                }
                if (fs::exists(dir.path() / "other")) {
                    EXPECT_EQ(fs::file_size(dir.path() / "other/keep.bin"), 5000u);
                }
            }
        }
    }
}

/// Whether a name of the removal's own, for an object taken aside, is left anywhere below `path`.
bool anyAsideNameBelow(const fs::path& path) {
    for (const auto& entry : fs::recursive_directory_iterator(path))
        if (entry.path().filename().string().starts_with(".hv-aside-")) return true;
    return false;
}

/// Installs a hook at the instant between a deletion's check and its act for one test, removed when done.
class SeamHook {
public:
    explicit SeamHook(DeletionSeam::Hook hook) { DeletionSeam::install(std::move(hook)); }
    ~SeamHook() { DeletionSeam::install({}); }
    SeamHook(const SeamHook&) = delete;
    SeamHook& operator=(const SeamHook&) = delete;
};

// A program that saves by renaming onto a name (an editor, a sync tool) can do so just after the deletion
// checked the entry under that name: what it put there is never what goes, and "freed" is what the disk lost.
TEST(DeleterTest, WhatIsRenamedOntoANameBetweenTheCheckAndTheActStays) {
    struct Case {
        const char* name;
        std::string entry; // relative to the test folder: what the program renames onto
        bool folder;       // a folder (swapped with one holding a file) or a file (replaced)
        DeletionResult forGood;
        std::optional<DeletionResult> toTrash; // none: the move to the Trash never reaches the entry
        uint64_t leftInPlace = 0;
    };
    const std::vector<Case> cases = {
        {"the file collected", "item", false, DeletionResult::changed, DeletionResult::changed},
        {"the folder collected, once emptied", "coll", true, DeletionResult::changed,
         DeletionResult::changed},
        {"a file below the folder collected", "coll/a.bin", false, DeletionResult::removed, std::nullopt, 1},
        {"a folder below the folder collected, once emptied", "coll/deep", true, DeletionResult::removed,
         std::nullopt, 1},
    };
    for (const DeletionMode mode : allDeletionModes) {
        const bool forGood = mode == DeletionMode::permanent;
        for (const Case& c : cases) {
            if (!forGood && !c.toTrash) continue;
            SCOPED_TRACE(std::string(rawValue(mode)) + ": " + c.name);
            TempDir dir;
            dir.write("item", 8192);
            dir.write("coll/a.bin", 8192);
            dir.write("coll/deep/d.bin", 4096);
            const std::string top = c.entry.substr(0, c.entry.find('/'));
            const DeletionItem item = collect(dir.path(), top);
            // The newcomer: a file larger than what it replaces, or a folder holding one.
            const fs::path newcomer =
                c.folder ? dir.write("new/n.bin", 12288).parent_path() : dir.write("new", 12288);
            const std::string newContent = readFile(c.folder ? newcomer / "n.bin" : newcomer);
            const fs::path entry = dir.path() / c.entry;
            const fs::path data = dir.path() / "data";
            uint64_t onDisk = allocatedBelow(dir.path(), data);
            int reached = 0;
            const SeamHook hook([&](int dirFd, const std::string& name) {
                if (name != entry.filename().string() || reached++ > 0) return;
                const uint64_t before = allocatedBelow(dir.path(), data);
                // Through the deletion's own descriptor of the folder, exactly where it acts next.
                const int rc =
                    c.folder ? ::renameat2(AT_FDCWD, newcomer.c_str(), dirFd, name.c_str(), RENAME_EXCHANGE)
                             : ::renameat(AT_FDCWD, newcomer.c_str(), dirFd, name.c_str());
                ASSERT_EQ(rc, 0) << errnoText(errno);
                // What the program's own rename freed is not the deletion's.
                onDisk -= before - allocatedBelow(dir.path(), data);
            });

            const auto outcome =
                Deleter::deleteItems(std::vector<DeletionItem>{item}, mode, nullptr, privateTrash(dir))[0];

            EXPECT_EQ(reached, 1);
            EXPECT_EQ(outcome.result, forGood ? c.forGood : *c.toTrash) << outcome.error.value_or("");
            if (outcome.result == DeletionResult::changed) {
                EXPECT_EQ(outcome.error, std::string(Deleter::changedText));
            }
            EXPECT_TRUE(readFile(c.folder ? entry / "n.bin" : entry) == newContent)
                << "the newcomer is not whole under its name";
            EXPECT_EQ(outcome.leftInPlace, forGood ? c.leftInPlace : 0);
            EXPECT_EQ(outcome.freedBytes, forGood ? onDisk - allocatedBelow(dir.path(), data) : 0);
            EXPECT_FALSE(anyAsideNameBelow(dir.path()));
        }
    }
}

// Folders whose files go on several threads keep every rule of one: a file linked from two of them frees its
// bytes once, one linked from outside frees nothing, and what a program renames onto a name in a folder
// handled off the caller's thread stays.
TEST(DeleterTest, FoldersEmptiedOnSeveralThreadsKeepTheRulesOfOne) {
    TempDir dir;
    constexpr int kFolders = 4;
    constexpr int kFiles = 40; // enough for a folder's files to go on a thread of their own
    for (int d = 0; d < kFolders; ++d)
        for (int f = 0; f < kFiles; ++f)
            dir.write("coll/d" + std::to_string(d) + "/f" + std::to_string(f), 4096);
    const fs::path coll = dir.path() / "coll";
    fs::create_hard_link(coll / "d1/f0", coll / "d0/twin");
    const fs::path outside = dir.path() / "outside";
    fs::create_hard_link(coll / "d2/f1", outside);
    const DeletionItem item = collect(dir.path(), "coll");

    const fs::path newcomer = dir.write("new", 12288);
    const std::string newContent = readFile(newcomer);
    const fs::path target = coll / "d3/f5";
    const uint64_t targetFolder = identityOf(target.parent_path()).inode;
    const fs::path data = dir.path() / "data";
    // The program's rename frees what it replaces; that is not the deletion's.
    const uint64_t before = allocatedBelow(dir.path(), data) - allocatedBelow(target);
    int reached = 0;
    std::thread::id reachedOn;
    const SeamHook hook([&](int dirFd, const std::string& name) {
        struct stat st {};
        if (name != "f5" || ::fstat(dirFd, &st) != 0 || st.st_ino != targetFolder || reached++ > 0) return;
        reachedOn = std::this_thread::get_id();
        ASSERT_EQ(::renameat(AT_FDCWD, newcomer.c_str(), dirFd, name.c_str()), 0) << errnoText(errno);
    });

    const auto outcome = Deleter::deleteItems(std::vector<DeletionItem>{item}, DeletionMode::permanent,
                                              nullptr, privateTrash(dir))[0];

    EXPECT_EQ(reached, 1);
    EXPECT_EQ(outcome.result, DeletionResult::removed) << outcome.error.value_or("");
    EXPECT_EQ(outcome.leftInPlace, 1u);
    EXPECT_TRUE(readFile(target) == newContent) << "the newcomer is not whole under its name";
    EXPECT_TRUE(isPresent(outside));
    std::set<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(coll))
        left.insert(entry.path().lexically_relative(coll).string());
    EXPECT_EQ(left, (std::set<std::string>{"d3", "d3/f5"}));
    EXPECT_EQ(outcome.freedBytes, before - allocatedBelow(dir.path(), data));
    if (RemovalPool::usefulThreads() > 1) {
        EXPECT_NE(reachedOn, std::this_thread::get_id());
    }
}

TEST(DeleterTest, AnObjectWhoseNameWasTakenAgainIsKeptBesideItUnderAVisibleName) {
    TempDir dir;
    const std::string longName(250, 'n');
    for (const std::string& name : {std::string("x.txt"), longName}) {
        SCOPED_TRACE(name.size());
        dir.write(name, 10);
        const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::vector<std::string> kept;
        for (int i = 0; i < 3; ++i) {
            const std::string source = "aside" + std::to_string(i);
            dir.write(source, 20 + i);
            kept.push_back(AsideEntry::moveBack(folder.get(), source, folder.get(), name));
            EXPECT_FALSE(isPresent(dir.path() / source));
        }
        // Shortened to fit a name's 255 bytes.
        const auto beside = [&](const std::string& suffix) {
            return name.substr(0, 255 - suffix.size()) + suffix;
        };
        EXPECT_EQ(kept,
                  (std::vector<std::string>{beside(" (kept)"), beside(" (kept 2)"), beside(" (kept 3)")}));
        EXPECT_EQ(fs::file_size(dir.path() / name), 10u);
        EXPECT_EQ(fs::file_size(dir.path() / kept[2]), 22u);
    }
}

TEST(DeleterTest, LinkToFolderGoesAsALinkAndItsTargetStays) {
    for (const DeletionMode mode : allDeletionModes) {
        SCOPED_TRACE(rawValue(mode));
        TempDir dir;
        const auto kept = dir.write("target/kept.txt", 5);
        const auto link = dir.path() / "link";
        fs::create_symlink(dir.path() / "target", link);

        EXPECT_TRUE(run({link.string()}, mode, privateTrash(dir))[0].succeeded());
        EXPECT_FALSE(isPresent(link));
        EXPECT_EQ(readFile(kept), "xxxxx");
        if (mode == DeletionMode::moveToTrash) {
            EXPECT_EQ(fs::read_symlink(dir.path() / "data/Trash/files/link"), dir.path() / "target");
        }
    }
}

// Links to one object among the items free its bytes once: for good when the last link goes, to the Trash
// when it first moves.
TEST(DeleterTest, LinksToOneObjectAmongTheItemsCountOnce) {
    for (const DeletionMode mode : allDeletionModes) {
        SCOPED_TRACE(rawValue(mode));
        TempDir dir;
        const auto first = dir.write("first.bin", 100000);
        const auto second = dir.path() / "second.bin";
        fs::create_hard_link(first, second);
        const uint64_t bytes = allocatedBelow(first);

        const auto outcomes = run({first.string(), second.string()}, mode, privateTrash(dir));

        const bool forGood = mode == DeletionMode::permanent;
        EXPECT_EQ(outcomes[0].freedBytes, forGood ? 0 : bytes);
        EXPECT_EQ(outcomes[1].freedBytes, forGood ? bytes : 0);
    }
}

// One big folder tells its progress while it goes, not only when it is gone.
TEST(DeleterTest, ProgressIsToldFromInsideOneBigFolder) {
    TempDir dir;
    const auto small = dir.write("small.bin", 10);
    const auto big = dir.mkdir("big");
    {
        const UniqueFd at(::open(big.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int i = 0; i < 20000; ++i)
            ASSERT_TRUE(test::writeFileAt(at.get(), "f" + std::to_string(i), 1));
    }
    struct Told {
        size_t item;
        uint64_t freed;
        bool folderThere;
    };
    std::vector<Told> told;
    const auto start = std::chrono::steady_clock::now();
    const auto outcomes = Deleter::deleteItems(std::vector<DeletionItem>{{small.string()}, {big.string()}},
                                               DeletionMode::permanent, nullptr, privateTrash(dir),
                                               [&](size_t item, uint64_t freed) {
                                                   told.push_back({item, freed, isPresent(big)});
                                               });
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_TRUE(outcomes[1].succeeded()) << *outcomes[1].error;
    // A machine fast enough to remove it all within a few intervals has little to tell.
    if (took >= 3 * Deleter::progressInterval) {
        EXPECT_FALSE(told.empty());
    }
    uint64_t last = 0;
    for (const Told& t : told) {
        EXPECT_EQ(t.item, 1u);
        EXPECT_TRUE(t.folderThere);
        EXPECT_GE(t.freed, last);
        EXPECT_LT(t.freed, outcomes[1].freedBytes);
        last = t.freed;
    }
}

// ---- permanent removal ---------------------------------------------------------------------------------

TEST(DeleterTest, PermanentRemovesAWholeTreeOfAnyNamesWithoutFollowingLinks) {
    TempDir dir;
    const auto outside = dir.write("outside/precious.txt", 3);
    const fs::path top = dir.path() / "top\xff\xfe"; // not UTF-8, at the top and below
    dir.write("top\xff\xfe/a/b/c/deep.bin", 100);
    dir.write("top\xff\xfe/a/\x80\x81.txt", 1);
    dir.mkdir("top\xff\xfe/empty");
    ASSERT_EQ(::mkfifo((top / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir.path() / "outside", top / "a/to-outside");
    fs::create_symlink(outside, top / "to-file");
    fs::create_symlink("nowhere", top / "dangling");
    const uint64_t bytes = allocatedBelow(top);

    const auto outcomes = run({top.string()}, DeletionMode::permanent, privateTrash(dir));

    EXPECT_EQ(outcomes[0], (DeletionOutcome{top.string(), std::nullopt, DeletionResult::removed, bytes}));
    EXPECT_FALSE(isPresent(top));
    EXPECT_EQ(readFile(outside), "xxx");
}

TEST(DeleterTest, PermanentRemovesATreeDeeperThanPathsAndDescriptorsReach) {
    TempDir dir;
    // 3000 levels: far beyond PATH_MAX and, with the limit lowered to 512, beyond the descriptors available,
    // so only a walk that works relative to descriptors and keeps few of them open can finish.
    constexpr int depth = 3000;
    {
        UniqueFd fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
        for (int level = 0; level < depth; ++level) {
            const char* name = level == 0 ? "deep" : "level-folder";
            ASSERT_EQ(::mkdirat(fd.get(), name, 0700), 0);
            fd = UniqueFd(::openat(fd.get(), name, O_RDONLY | O_DIRECTORY));
            ASSERT_TRUE(fd.valid());
            if (level % 500 == 0) {
                ASSERT_GE(::close(::openat(fd.get(), "file", O_CREAT | O_WRONLY, 0600)), 0);
            }
        }
    }
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit tight = saved;
    tight.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const auto outcomes = run({(dir.path() / "deep").string()}, DeletionMode::permanent, privateTrash(dir));
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(outcomes[0].succeeded()) << *outcomes[0].error;
    EXPECT_FALSE(isPresent(dir.path() / "deep"));
}

// An item whose path passes PATH_MAX goes like any other, for good and to the Trash.
TEST(DeleterTest, ItemsBeyondPathMaxAreDeletedAndTrashed) {
    TempDir dir;
    const UniqueFd base(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    test::DeepChain deep(base.get(), dir.path().string(), "deep", 21, 200, 'd');
    ASSERT_TRUE(deep.deepest.valid());
    ASSERT_GT(deep.path.size(), size_t(PATH_MAX));
    const int at = deep.deepest.get();
    ASSERT_TRUE(test::writeFileAt(at, "file", 10));
    ASSERT_TRUE(test::writeFileAt(at, "trashed", 10));
    ASSERT_EQ(::mkdirat(at, "folder", 0755), 0);
    {
        const UniqueFd folder(::openat(at, "folder", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(test::writeFileAt(folder.get(), "inner", 10));
    }
    const auto gone = [at](const char* name) {
        struct stat st {};
        return ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    };

    const auto outcomes = run({deep.path + "/file", deep.path + "/folder", deep.path + "/missing"},
                              DeletionMode::permanent, privateTrash(dir));
    ASSERT_EQ(outcomes.size(), 3u);
    for (const DeletionOutcome& outcome : outcomes)
        EXPECT_TRUE(outcome.succeeded()) << *outcome.error;
    EXPECT_TRUE(gone("file"));
    EXPECT_TRUE(gone("folder"));

    const auto trashed = run({deep.path + "/trashed"}, DeletionMode::moveToTrash, privateTrash(dir));
    EXPECT_TRUE(trashed[0].succeeded()) << *trashed[0].error;
    EXPECT_TRUE(gone("trashed"));
    EXPECT_TRUE(isPresent(dir.path() / "data/Trash/files/trashed"));
    EXPECT_NE(
        readFile(dir.path() / "data/Trash/info/trashed.trashinfo").find(std::string(200, 'd') + "/trashed"),
        std::string::npos);
}

/// Inode flags set for a test, cleared again whatever the test's outcome so the folder can be removed.
class InodeFlags {
public:
    ~InodeFlags() {
        for (const auto& path : m_paths)
            if (isPresent(path)) set(path, 0);
    }
    /// Sets exactly `flags` (plus what is there); false when the file system or the caller cannot.
    bool add(const fs::path& path, int flags) {
        const int current = get(path);
        if (current < 0 || !set(path, current | flags)) return false;
        m_paths.push_back(path);
        return true;
    }
    /// The flagged file now lives at `to`: clear it there.
    void moved(const fs::path& from, const fs::path& to) {
        for (auto& path : m_paths)
            if (path == from) path = to;
    }
    static int get(const fs::path& path) {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK));
        int flags = 0;
        return fd && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 ? flags : -1;
    }

private:
    static bool set(const fs::path& path, int flags) {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK));
        return fd && ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
    }
    std::vector<fs::path> m_paths;
};

// Immutable and append-only are the administrator's protection: no mode clears them, on the item, below it
// or on its folder, and the refusal says why.
TEST(DeleterTest, ProtectiveFlagsStayAndTheRefusalSaysSo) {
    struct Case {
        const char* what;
        const char* flagged; // relative to the test folder
        int flag;
        const char* item;
        const char* quoted; // the entry the text names
        const char* reason;
        std::vector<const char*> kept; // still there after the permanent deletion
        std::vector<const char*> gone; // removed all the same
        bool trashRefused;             // a move to the Trash is refused too
    };
    const Case cases[] = {
        {"immutable parent",
         "parent",
         FS_IMMUTABLE_FL,
         "parent/box",
         "box",
         "in a folder protected",
         {"parent/box/inner/file", "parent/box/top"},
         {},
         true},
        {"append-only parent",
         "parent",
         FS_APPEND_FL,
         "parent/box",
         "box",
         "in a folder protected",
         {"parent/box/inner/file", "parent/box/top"},
         {},
         true},
        {"immutable item",
         "parent/box/top",
         FS_IMMUTABLE_FL,
         "parent/box/top",
         "top",
         "is protected",
         {"parent/box/top"},
         {},
         true},
        {"immutable file below",
         "parent/box/inner/file",
         FS_IMMUTABLE_FL,
         "parent/box",
         "box/inner/file",
         "is protected",
         {"parent/box/inner/file"},
         {"parent/box/top"},
         false},
        {"append-only folder below",
         "parent/box/inner",
         FS_APPEND_FL,
         "parent/box",
         "box/inner/file",
         "in a folder protected",
         {"parent/box/inner/file"},
         {"parent/box/top"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("parent/box/inner/file", 4);
        dir.write("parent/box/top", 4);
        InodeFlags flags;
        const fs::path flagged = dir.path() / c.flagged;
        const int set = c.flag | FS_NODUMP_FL;
        if (!flags.add(flagged, set))
            GTEST_SKIP() << "inode flags not available here (needs root and a file system that keeps them)";
        const fs::path item = dir.path() / c.item;

        const auto outcome = run({item.string()}, DeletionMode::permanent, privateTrash(dir))[0];
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->find("\u201c" + isolatedName(c.quoted) + "\u201d"), 0u) << *outcome.error;
        EXPECT_NE(outcome.error->find(c.reason), std::string::npos) << *outcome.error;
        EXPECT_NE(outcome.error->find("administrator"), std::string::npos) << *outcome.error;
        EXPECT_TRUE(outcome.error->ends_with(" and was left in place.")) << *outcome.error;
        EXPECT_EQ(InodeFlags::get(flagged) & set, set);
        for (const char* kept : c.kept)
            EXPECT_TRUE(isPresent(dir.path() / kept)) << kept;
        for (const char* gone : c.gone)
            EXPECT_FALSE(isPresent(dir.path() / gone)) << gone;

        // The Trash changes no flags either: the item moves only where the flags allow it, and a refusal
        // reads the same.
        const auto trashed = run({item.string()}, DeletionMode::moveToTrash, privateTrash(dir))[0];
        EXPECT_EQ(trashed.error.has_value(), c.trashRefused);
        if (c.trashRefused) {
            EXPECT_EQ(trashed.error, outcome.error);
        }
        EXPECT_EQ(isPresent(item), c.trashRefused);
        if (!c.trashRefused)
            flags.moved(flagged,
                        dir.path() / "data/Trash/files" / flagged.lexically_relative(item.parent_path()));
        EXPECT_EQ(InodeFlags::get(isPresent(flagged) ? flagged
                                                     : dir.path() / "data/Trash/files" /
                                                           flagged.lexically_relative(item.parent_path())) &
                      set,
                  set);
    }
}

// A deletion that stops part-way still says what it freed: the rest of the folder went before and after the
// entry that could not.
TEST(DeleterTest, ARemovalThatFailsPartWayCountsWhatItFreed) {
    TempDir dir;
    dir.write("box/a.bin", 200000);
    const auto locked = dir.write("box/locked.bin", 100000);
    dir.write("box/sub/c.bin", 50000);
    InodeFlags flags;
    if (!flags.add(locked, FS_IMMUTABLE_FL))
        GTEST_SKIP() << "inode flags not available here (needs root and a file system that keeps them)";
    const uint64_t before = allocatedBelow(dir.path());

    const auto outcome = run({(dir.path() / "box").string()}, DeletionMode::permanent, privateTrash(dir))[0];

    EXPECT_EQ(outcome.result, DeletionResult::failed);
    EXPECT_TRUE(isPresent(locked));
    EXPECT_FALSE(isPresent(dir.path() / "box/a.bin"));
    EXPECT_EQ(outcome.freedBytes, before - allocatedBelow(dir.path()));
    EXPECT_GE(outcome.freedBytes, 250000u);
}

TEST(DeleterTest, ARefusalThatPersistsGivesThePlatformsErrorTextAndNumber) {
    TempDir dir;
    const auto guarded = dir.mkdir("guarded");
    const auto item = dir.write("guarded/item/inner.txt", 4).parent_path();
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(guarded.c_str(), 0555); // nobody may remove entries here (root is made nobody below)

    const std::string error = test::runUnprivileged([&] {
        const auto outcome = Deleter::deleteItems({item.string()}, DeletionMode::permanent, nullptr,
                                                  Trash("/nonexistent", ::getuid()))[0];
        return outcome.error.value_or("succeeded") + " #" + std::to_string(outcome.errorNumber);
    });
    EXPECT_EQ(error, errnoText(EACCES) + " #" + std::to_string(EACCES));
    EXPECT_TRUE(isPresent(item));
}

TEST(DeleterTest, PermanentNeverEntersAnotherFileSystem) {
    struct Case {
        const char* name;
        bool bind;           // bind mount of a folder of the same file system, else a tmpfs
        bool mountIsTheItem; // the mount point itself is the collected item
    };
    for (const Case& c : {Case{"tmpfs below", false, false}, Case{"bind below", true, false},
                          Case{"tmpfs is the item", false, true}, Case{"bind is the item", true, true}}) {
        // Collected from a scan, the folder's recorded contents are what is removed: the mount stays all
        // the same, and says so.
        for (const bool recorded : {false, true}) {
            if (recorded && c.mountIsTheItem) continue;
            SCOPED_TRACE(std::string(c.name) + (recorded ? ", collected from a scan" : ""));
            TempDir dir;
            const auto source = dir.mkdir("source");
            const auto item = dir.mkdir("item");
            dir.write("item/sibling.txt", 4);
            const auto mountPoint = dir.mkdir("item/sub/mnt");
            ScopedMount mount(mountPoint, c.bind ? source : fs::path());
            MOUNT_OR_SKIP(mount);
            std::ofstream(mountPoint / "survivor.txt") << "keep";
            const fs::path target = c.mountIsTheItem ? mountPoint : item;
            const DeletionItem toDelete =
                recorded ? collect(dir.path(), "item") : DeletionItem{target.string()};

            const auto outcomes = Deleter::deleteItems(std::vector<DeletionItem>{toDelete},
                                                       DeletionMode::permanent, nullptr, privateTrash(dir));

            ASSERT_TRUE(outcomes[0].error.has_value());
            EXPECT_NE(outcomes[0].error->find("is on another file system"), std::string::npos)
                << *outcomes[0].error;
            EXPECT_EQ(readFile(mountPoint / "survivor.txt"), "keep");
            if (!c.mountIsTheItem) {
                EXPECT_FALSE(isPresent(item / "sibling.txt")); // the rest of the item did go
            }
        }
    }
}

// A rename would carry the other file system into the Trash, still mounted, where emptying the Trash could
// delete it: the folder is not moved at all, and the text says why.
TEST(DeleterTest, ToTheTrashAFolderHoldingAnotherFileSystemStaysWhole) {
    for (const bool bind : {false, true}) {
        for (const bool recorded : {false, true}) {
            SCOPED_TRACE(std::string(bind ? "bind" : "tmpfs") + (recorded ? ", collected from a scan" : ""));
            TempDir dir;
            const auto source = dir.mkdir("source");
            const auto item = dir.mkdir("item");
            dir.write("item/sibling.txt", 4);
            const auto mountPoint = dir.mkdir("item/sub/mnt");
            ScopedMount mount(mountPoint, bind ? source : fs::path());
            MOUNT_OR_SKIP(mount);
            std::ofstream(mountPoint / "survivor.txt") << "keep";
            const DeletionItem toDelete =
                recorded ? collect(dir.path(), "item") : DeletionItem{item.string()};

            const auto outcomes = Deleter::deleteItems(std::vector<DeletionItem>{toDelete},
                                                       DeletionMode::moveToTrash, nullptr, privateTrash(dir));

            EXPECT_EQ(outcomes[0].result, DeletionResult::failed);
            EXPECT_EQ(outcomes[0].error,
                      "\u201c\u2068item/sub/mnt\u2069\u201d is another file system and can't go to the "
                      "Trash with its folder. Empty the Waste bin for good to delete the rest.");
            EXPECT_EQ(outcomes[0].freedBytes, 0u);
            EXPECT_EQ(readFile(mountPoint / "survivor.txt"), "keep");
            EXPECT_TRUE(isPresent(item / "sibling.txt"));
            EXPECT_FALSE(isPresent(dir.path() / "data/Trash/files/item"));
        }
    }
}

// Where files share extents (a reflinked copy, a snapshot), removing one gives back only what it alone held.
TEST(DeleterTest, AReflinkedCopyFreesOnlyWhatItDidNotShare) {
    TempDir dir;
    const fs::path where = dir.mkdir("btrfs");
    ScopedLoopImage image(dir.path() / "btrfs.img", where, "btrfs", {"-q"}, 128u << 20);
    if (!image.mounted()) GTEST_SKIP() << image.failure();
    const fs::path original = where / "original.bin";
    {
        std::ofstream out(original, std::ios::binary);
        const std::string block(1 << 20, 'r');
        for (int i = 0; i < 4; ++i)
            out << block;
    }
    const fs::path copy = where / "copy.bin";
    {
        const UniqueFd from(::open(original.c_str(), O_RDONLY | O_CLOEXEC));
        const UniqueFd to(::open(copy.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(from && to);
        ASSERT_EQ(::ioctl(to.get(), FICLONE, from.get()), 0) << std::strerror(errno);
    }
    ::sync();
    const uint64_t allocated = allocatedBelow(original);
    ASSERT_EQ(allocated, 4u << 20);

    // The copy first: every extent it has is the original's too. Then the original, which shares nothing
    // any more.
    const auto outcomes = run({copy.string(), original.string()}, DeletionMode::permanent, privateTrash(dir));

    EXPECT_EQ(outcomes[0].result, DeletionResult::removed);
    EXPECT_EQ(outcomes[0].freedBytes, 0u);
    EXPECT_EQ(outcomes[1].freedBytes, allocated);
}

// A file bind-mounted into the item belongs to another file system: it stays, and so does its source.
TEST(DeleterTest, PermanentLeavesAFileMountedFromElsewhere) {
    for (const bool mountIsTheItem : {false, true}) {
        SCOPED_TRACE(mountIsTheItem ? "the mounted file is the item" : "a mounted file below the item");
        TempDir dir;
        const auto source = dir.write("source.txt", 4);
        const auto item = dir.mkdir("item");
        dir.write("item/sibling.txt", 4);
        const auto mounted = dir.write("item/sub/mounted.txt", 0);
        ScopedMount mount(mounted, source);
        MOUNT_OR_SKIP(mount);

        const auto outcome =
            run({(mountIsTheItem ? mounted : item).string()}, DeletionMode::permanent, privateTrash(dir))[0];
        ASSERT_TRUE(outcome.error.has_value());
        const std::string shown = mountIsTheItem ? "mounted.txt" : "item/sub/mounted.txt";
        EXPECT_EQ(*outcome.error, "\u201c" + isolatedName(shown) +
                                      "\u201d is on another file system and was left untouched.");
        EXPECT_TRUE(isPresent(mounted));
        EXPECT_TRUE(isPresent(source));
        EXPECT_EQ(isPresent(item / "sibling.txt"), mountIsTheItem);
    }
}

// ---- trash ---------------------------------------------------------------------------------------------

TEST(TrashTest, ItemsGoToFilesWithAnInfoRecordOfTheirEncodedPathAndLocalDate) {
    struct Case {
        std::string name;
        std::string encodedName;
    };
    for (const Case& c :
         {Case{"report.txt", "report.txt"}, Case{"two words & 100%", "two%20words%20%26%20100%25"},
          Case{"caf\xc3\xa9", "caf%C3%A9"}, Case{"bad\xff\xfe", "bad%FF%FE"}}) {
        SCOPED_TRACE(c.encodedName);
        TempDir dir;
        const auto item = dir.write("docs/" + c.name, 7);
        const time_t before = ::time(nullptr);

        const auto outcomes = run({item.string()}, DeletionMode::moveToTrash, privateTrash(dir));

        ASSERT_TRUE(outcomes[0].succeeded()) << *outcomes[0].error;
        EXPECT_FALSE(isPresent(item));
        const auto trash = dir.path() / "data/Trash";
        EXPECT_EQ(readFile(trash / "files" / c.name), "xxxxxxx");
        const TrashInfo info = readTrashInfo(trash / "info" / (c.name + ".trashinfo"));
        EXPECT_EQ(info.path, (dir.path() / "docs").string() + "/" + c.encodedName);
        struct tm local {};
        ASSERT_NE(::strptime(info.date.c_str(), "%Y-%m-%dT%H:%M:%S", &local), nullptr) << info.date;
        EXPECT_EQ(info.date.size(), 19u);
        local.tm_isdst = -1;
        EXPECT_LE(std::abs(::mktime(&local) - before), 60) << "not local time: " << info.date;
    }
}

TEST(TrashTest, NameClashesGetFreeNamesAndFoldersAndDanglingLinksGoWhole) {
    TempDir dir;
    const std::vector<std::string> items = {
        dir.write("one/report.txt", 1).string(),
        dir.write("two/report.txt", 2).string(),
        dir.write("three/report.txt", 3).string(),
        dir.write("one/notes", 4).string(),
        dir.write("two/notes", 5).string(),
        dir.write("tree/notes/inside.txt", 6).parent_path().string(),
    };
    fs::create_symlink("gone-target", dir.path() / "dangling");
    // An entry left in files/ without its info record must not be overwritten by a rename.
    dir.write("data/Trash/files/stale", 9);
    const std::string stale = dir.write("fresh/stale", 1).string();
    const auto outcomes = run(
        [&] {
            auto all = items;
            all.push_back((dir.path() / "dangling").string());
            all.push_back(stale);
            return all;
        }(),
        DeletionMode::moveToTrash, privateTrash(dir));
    for (const auto& outcome : outcomes)
        EXPECT_TRUE(outcome.succeeded()) << outcome.path << ": " << *outcome.error;

    const auto trash = dir.path() / "data/Trash";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"report.txt", "one/report.txt"},
        {"report.2.txt", "two/report.txt"},
        {"report.3.txt", "three/report.txt"},
        {"notes", "one/notes"},
        {"notes.2", "two/notes"},
        {"notes.3", "tree/notes"},
        {"dangling", "dangling"},
        {"stale.2", "fresh/stale"},
    };
    for (const auto& [trashName, origin] : expected) {
        SCOPED_TRACE(trashName);
        EXPECT_TRUE(isPresent(trash / "files" / trashName));
        EXPECT_EQ(readTrashInfo(trash / "info" / (trashName + ".trashinfo")).path,
                  (dir.path() / origin).string());
    }
    EXPECT_EQ(readFile(trash / "files/report.3.txt"), "xxx");
    EXPECT_EQ(readFile(trash / "files/notes.3/inside.txt"), "xxxxxx");
    EXPECT_EQ(fs::read_symlink(trash / "files/dangling"), "gone-target");
    EXPECT_EQ(readFile(trash / "files/stale"), std::string(9, 'x'));
    EXPECT_EQ(std::distance(fs::directory_iterator(trash / "info"), fs::directory_iterator()), 8);
}

TEST(TrashTest, ItemsOnOtherMountsUseTheirMountsTrashOrStayPut) {
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* name;
        bool bind; // bind mount of a folder of the home trash's file system
        std::function<void(const fs::path&)> prepare; // of the mount's top folder
        std::string trashDir;              // where the item must land; empty: it must fail and stay
        bool plantsForAnotherUser = false; // gives folders to another user: needs root
    };
    // Folders made as another user would: owned by someone else.
    const auto planted = [](const fs::path& folder) {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0777);
        EXPECT_EQ(::lchown(folder.c_str(), 4242, 4242), 0) << folder;
    };
    const auto stickyShared = [](const fs::path& top) {
        fs::create_directory(top / ".Trash");
        ::chmod((top / ".Trash").c_str(), 01777);
    };
    const std::vector<Case> cases = {
        {"tmpfs, nothing prepared", false, [](const fs::path&) {}, ".Trash-" + uid},
        {"bind mount of the home trash's file system", true, [](const fs::path&) {}, ".Trash-" + uid},
        {"sticky .Trash", false,
         [](const fs::path& top) {
             fs::create_directory(top / ".Trash");
             ::chmod((top / ".Trash").c_str(), 01777);
         },
         ".Trash/" + uid},
        {".Trash without sticky bit is not used", false,
         [](const fs::path& top) {
             fs::create_directory(top / ".Trash");
             ::chmod((top / ".Trash").c_str(), 0777);
         },
         ".Trash-" + uid},
        {".Trash as a link is not used", false,
         [](const fs::path& top) {
             fs::create_directory(top / "elsewhere");
             ::chmod((top / "elsewhere").c_str(), 01777);
             fs::create_directory_symlink("elsewhere", top / ".Trash");
         },
         ".Trash-" + uid},
        {"no usable trash", false,
         [&](const fs::path& top) { std::ofstream(top / (".Trash-" + uid)) << "a file, not a folder"; }, ""},
        {".Trash-uid as a link is not used", false,
         [&](const fs::path& top) {
             fs::create_directory(top / "decoy");
             fs::create_directory_symlink("decoy", top / (".Trash-" + uid));
         },
         ""},
        {".Trash/uid of another user is not used", false,
         [&](const fs::path& top) {
             stickyShared(top);
             planted(top / ".Trash" / uid);
         },
         ".Trash-" + uid, true},
        {"a 0777 .Trash/uid of the user's with files/ and info/ of another user is not used", false,
         [&](const fs::path& top) {
             stickyShared(top);
             fs::create_directory(top / ".Trash" / uid);
             ::chmod((top / ".Trash" / uid).c_str(), 0777);
             planted(top / ".Trash" / uid / "files");
             planted(top / ".Trash" / uid / "info");
         },
         ".Trash-" + uid, true},
        {".Trash/uid/info of another user is not used", false,
         [&](const fs::path& top) {
             stickyShared(top);
             fs::create_directories(top / ".Trash" / uid / "files");
             planted(top / ".Trash" / uid / "info");
         },
         ".Trash-" + uid, true},
        {".Trash-uid with files/ of another user is not used", false,
         [&](const fs::path& top) { planted(top / (".Trash-" + uid) / "files"); }, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.plantsForAnotherUser && ::geteuid() != 0) continue; // only root can give folders away
        TempDir dir;
        const auto top = dir.mkdir("mnt");
        const auto source = dir.mkdir("source");
        ScopedMount mount(top, c.bind ? source : fs::path());
        MOUNT_OR_SKIP(mount);
        c.prepare(top);
        const auto item = top / "sub/moved.txt";
        fs::create_directories(item.parent_path());
        std::ofstream(item) << "payload";

        const auto outcome = run({item.string()}, DeletionMode::moveToTrash, privateTrash(dir))[0];

        if (c.trashDir.empty()) {
            ASSERT_FALSE(outcome.succeeded());
            EXPECT_NE(outcome.error->find("no usable Trash"), std::string::npos) << *outcome.error;
            EXPECT_EQ(readFile(item), "payload");
        } else {
            ASSERT_TRUE(outcome.succeeded()) << *outcome.error;
            EXPECT_FALSE(isPresent(item));
            EXPECT_EQ(readFile(top / c.trashDir / "files/moved.txt"), "payload");
            // Relative to the mount, so the record stays right wherever the volume is mounted.
            EXPECT_EQ(readTrashInfo(top / c.trashDir / "info/moved.txt.trashinfo").path, "sub/moved.txt");
        }
        // Never copied across: the home trash holds nothing.
        EXPECT_FALSE(isPresent(dir.path() / "data/Trash/files/moved.txt"));
    }
}

// The mount's top folder is found one level at a time from the item's folder, however deep it is.
TEST(TrashTest, AnItemThousandsOfLevelsDownOnAnotherMountGoesToThatMountsTrash) {
    constexpr int levels = 12'000;
    TempDir dir;
    const auto top = dir.mkdir("mnt");
    ScopedMount mount(top);
    MOUNT_OR_SKIP(mount);
    // Made by hand and left for the unmount to drop: removing a chain this deep takes longer than the test.
    UniqueFd at(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string path = top.string();
    std::string name = "sub";
    for (int level = 0; at && level <= levels; ++level, name = "d") {
        ASSERT_EQ(::mkdirat(at.get(), name.c_str(), 0755), 0);
        at = UniqueFd(::openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        path += "/" + name;
    }
    ASSERT_TRUE(at.valid());
    ASSERT_TRUE(test::writeFileAt(at.get(), "deep.txt", 7));

    const auto outcome = run({path + "/deep.txt"}, DeletionMode::moveToTrash, privateTrash(dir))[0];

    ASSERT_TRUE(outcome.succeeded()) << *outcome.error;
    const auto trash = top / (".Trash-" + std::to_string(::getuid()));
    EXPECT_EQ(fs::file_size(trash / "files/deep.txt"), 7u);
    std::string expected = "sub";
    for (int level = 0; level < levels; ++level)
        expected += "/d";
    // Read without the record parser's regex, whose recursion a path this long would overflow.
    EXPECT_NE(readFile(trash / "info/deep.txt.trashinfo").find("\nPath=" + expected + "/deep.txt\n"),
              std::string::npos);
}

// The Trash checks the item's stamp itself: an object made again in its place with the same inode number
// has another birth and stays, and no record of it is left behind.
TEST(TrashTest, AnObjectMadeAgainInTheItemsPlaceStays) {
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        TempDir dir;
        const auto item = folder ? dir.mkdir("docs/item") : dir.write("docs/item", 4096);
        const auto stamp = ObjectStamp::take(AT_FDCWD, item.c_str());
        ASSERT_TRUE(stamp.has_value());
        aTickLater();
        fs::remove(item);
        folder ? (void)dir.mkdir("docs/item") : (void)dir.write("docs/item", 4096);
        ObjectStamp seen = *stamp;
        seen.identity = identityOf(item); // as if the number had come back

        EXPECT_THROW(privateTrash(dir).moveToTrash(item.string(), seen.identity, seen.kind, seen),
                     Trash::Changed);
        EXPECT_TRUE(isPresent(item));
        const auto info = dir.path() / "data/Trash/info";
        EXPECT_TRUE(!fs::exists(info) || fs::is_empty(info));
    }
}

TEST(TrashTest, AFailedMoveTakesItsInfoRecordBack) {
    TempDir dir;
    const auto top = dir.mkdir("vol");
    ScopedMount volume(top);
    MOUNT_OR_SKIP(volume);
    const auto inner = top / "inner";
    fs::create_directory(inner);
    ScopedMount innerMount(inner); // a mount point cannot be renamed
    MOUNT_OR_SKIP(innerMount);

    const auto outcome = run({inner.string()}, DeletionMode::moveToTrash, privateTrash(dir))[0];

    EXPECT_EQ(outcome.error, errnoText(EBUSY));
    const auto info = top / (".Trash-" + std::to_string(::getuid())) / "info";
    EXPECT_TRUE(fs::is_empty(info));
}

} // namespace
} // namespace hv
