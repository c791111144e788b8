#include "scan/DiskScanner.h"
#include "DeepTree.h"
#include "SystemFixtures.h"
#include "TestSupport.h"
#include "scan/DirectoryReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hv;
using namespace hv::test;
namespace fs = std::filesystem;

namespace {

struct Seen {
    uint64_t size;
    NodeFlags flags;
    uint32_t children;
    friend bool operator==(const Seen&, const Seen&) = default;
};

/// Every node of the tree by its path below the root ("" for the root).
std::map<std::string, Seen> collect(const FileTree& tree) {
    std::map<std::string, Seen> out;
    std::vector<std::pair<NodeRef, std::string>> stack{{tree.root(), ""}};
    while (!stack.empty()) {
        auto [ref, path] = stack.back();
        stack.pop_back();
        out[path] = {tree.size(ref), tree.flags(ref), uint32_t(tree.children(ref).size())};
        for (NodeRef c : tree.children(ref))
            stack.emplace_back(c, path.empty() ? std::string(tree.nameBytes(c))
                                               : path + "/" + std::string(tree.nameBytes(c)));
    }
    return out;
}

/// Where the tree breaks what every finished scan leaves (the first few places, as text; empty when none):
/// each folder totals its children's sizes and counts, its block is ordered largest first, and each child
/// names it as parent.
std::string finalizedWrongly(const FileTree& tree) {
    std::ostringstream out;
    int shown = 0;
    std::vector<NodeRef> stack{tree.root()};
    while (!stack.empty() && shown < 3) {
        const NodeRef folder = stack.back();
        stack.pop_back();
        const Node& f = tree.record(folder);
        uint64_t size = 0, previous = UINT64_MAX;
        uint32_t count = 0;
        bool ordered = true, parents = true;
        for (NodeRef c : tree.children(folder)) {
            const Node& n = tree.record(c);
            size += n.size;
            count += n.descendantCount + 1;
            ordered = ordered && n.size <= previous;
            previous = n.size;
            parents = parents && n.parent == folder;
            stack.push_back(c);
        }
        if (!f.flags.contains(NodeFlags::directory) || f.flags.contains(NodeFlags::mountPoint)) continue;
        if (size == f.size && count == f.descendantCount && ordered && parents) continue;
        out << tree.pathBytes(folder) << ": size " << f.size << " of " << size << ", count "
            << f.descendantCount << " of " << count << (ordered ? "" : ", out of order")
            << (parents ? "" : ", a child names another parent") << "\n";
        ++shown;
    }
    return out.str();
}

/// What a scan of the folder `dirFd` must find, read with openat alone (paths of any length): every entry by
/// its path below it, files with their allocated size, folders with the sum of their contents. Knows files
/// and folders only, and no hard links.
uint64_t walkAt(int dirFd, const std::string& path, std::map<std::string, Seen>& out) {
    std::vector<std::string> names;
    if (DIR* listing = ::fdopendir(::dup(dirFd))) {
        while (const dirent* e = ::readdir(listing))
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                names.emplace_back(e->d_name);
        ::closedir(listing);
    }
    uint64_t total = 0;
    for (const std::string& name : names) {
        const std::string below = path.empty() ? name : path + "/" + name;
        struct stat st {};
        EXPECT_EQ(::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0) << below;
        if (S_ISDIR(st.st_mode)) {
            const UniqueFd sub(
                ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            EXPECT_TRUE(sub.valid()) << below;
            if (sub) total += walkAt(sub.get(), below, out);
        } else {
            out[below] = {uint64_t(st.st_blocks) * 512, NodeFlags(), 0};
            total += uint64_t(st.st_blocks) * 512;
        }
    }
    out[path] = {total, NodeFlags::directory, uint32_t(names.size())};
    return total;
}

/// The first few entries on which two collections differ, as text; empty when they agree.
std::string differences(const std::map<std::string, Seen>& expected,
                        const std::map<std::string, Seen>& seen) {
    std::ostringstream out;
    int shown = 0;
    const auto describe = [](const std::map<std::string, Seen>& m, const std::string& path) {
        const auto it = m.find(path);
        if (it == m.end()) return std::string("missing");
        return "size " + std::to_string(it->second.size) + " flags " +
               std::to_string(it->second.flags.rawValue) + " children " + std::to_string(it->second.children);
    };
    std::set<std::string> paths;
    for (const auto& [path, s] : expected)
        paths.insert(path);
    for (const auto& [path, s] : seen)
        paths.insert(path);
    size_t count = 0;
    for (const std::string& path : paths) {
        const auto a = expected.find(path), b = seen.find(path);
        if (a != expected.end() && b != seen.end() && a->second == b->second) continue;
        ++count;
        if (shown++ < 3)
            out << (path.size() > 60 ? "…" + path.substr(path.size() - 60) : path) << ": expected "
                << describe(expected, path) << ", scanned " << describe(seen, path) << "\n";
    }
    if (count) out << count << " entries differ";
    return out.str();
}

/// Runs `body` in a forked child with the parent's privileges; returns what it returned, or how the child
/// failed. The body must not use gtest assertions.
std::string runInChild(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        const std::string result = body();
        for (size_t done = 0; done < result.size();) {
            const ssize_t n = ::write(fds[1], result.data() + done, result.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    const std::string out = readAll(fds[0]);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child did not exit cleanly; " + out;
    return out;
}

/// Holds the first opening of one folder until the test has done something: a scan that reaches the folder
/// waits there, so the change falls between what the scan read before and that folder. Uses the kernel's
/// permission events (root only); ready() is false without them.
class OpenGate {
public:
    explicit OpenGate(const fs::path& folder)
        : m_group(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC)) {
        if (m_group && ::fanotify_mark(m_group.get(), FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD,
                                       folder.c_str()) == 0)
            return;
        m_failure = std::string("no permission events: ") + std::strerror(errno);
        m_group.reset();
    }
    [[nodiscard]] bool ready() const { return m_group.valid(); }
    [[nodiscard]] const std::string& failure() const { return m_failure; }
    /// Waits (bounded) for the folder to be opened, runs `meanwhile`, then lets that opening and every later
    /// one go on. False when nothing opened the folder.
    bool hold(const std::function<void()>& meanwhile) {
        pollfd ready{m_group.get(), POLLIN, 0};
        alignas(fanotify_event_metadata) char events[4096];
        ssize_t length = 0;
        if (::poll(&ready, 1, 60'000) == 1) length = ::read(m_group.get(), events, sizeof events);
        const bool held = length > 0;
        if (held) meanwhile();
        // The macros count `length` down as they go.
        for (auto* e = reinterpret_cast<fanotify_event_metadata*>(events); FAN_EVENT_OK(e, length);
             e = FAN_EVENT_NEXT(e, length)) {
            const fanotify_response allow{e->fd, FAN_ALLOW};
            EXPECT_EQ(::write(m_group.get(), &allow, sizeof allow), ssize_t(sizeof allow));
            if (e->fd >= 0) ::close(e->fd);
        }
        m_group.reset(); // openings still waiting, or later ones, go through
        return held;
    }

private:
    UniqueFd m_group;
    std::string m_failure;
};

/// Brings the tree's node at `relative` (a folder) up to date with a listing of it, as the live refresh
/// does; `fresh` holds scans of the sub-folders it does not hold yet.
void refreshFolder(FileTree& tree, const fs::path& root, const std::string& relative,
                   const FileTree::SubtreeMap& fresh = {}) {
    const auto listing = DirectoryReader::list((root / relative).string(), false);
    ASSERT_TRUE(listing.has_value()) << relative;
    tree.applyListing(*listing, at(tree, relative), fresh);
}

std::unique_ptr<FileTree> scanWith(const fs::path& root, int workers) {
    DiskScanner scanner(root.string(), ScanOptions({.workerCount = workers, .bufferSize = 4096}));
    return scanner.run();
}

uint64_t allocated(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return uint64_t(st.st_blocks) * 512;
}

/// Sum of the allocated sizes of everything below `root` except folders, each (device, inode) once: what a
/// scan that sizes folders by their contents must report.
uint64_t expectedTotal(const fs::path& root) {
    std::set<std::pair<dev_t, ino_t>> seen;
    uint64_t total = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        EXPECT_EQ(::lstat(it->path().c_str(), &st), 0);
        if (S_ISDIR(st.st_mode)) continue;
        if (seen.insert({st.st_dev, st.st_ino}).second) total += uint64_t(st.st_blocks) * 512;
    }
    return total;
}

void makeSparse(const fs::path& p, off_t length) {
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, length), 0);
    ASSERT_EQ(pwrite(fd, "end", 3, length / 2), 3);
    ::close(fd);
}

/// A deterministic tree with nested folders, files of many sizes, hard links (two and three links, across
/// folders), symbolic links to files and folders, sparse files and empty folders.
void makeMixedTree(const TempDir& dir) {
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    std::vector<std::string> folders{"t"};
    dir.mkdir("t");
    std::vector<std::string> files;
    for (int i = 0; i < 400; ++i) {
        const std::string parent = folders[next() % folders.size()];
        const uint32_t r = next() % 100;
        if (r < 15 && parent.size() < 120) {
            folders.push_back(parent + "/d" + std::to_string(i));
            dir.mkdir(folders.back());
        } else if (r < 20 && !files.empty()) {
            fs::create_hard_link(dir.path() / files[next() % files.size()],
                                 dir.path() / (parent + "/h" + std::to_string(i)));
        } else if (r < 24 && !files.empty()) {
            fs::create_symlink(dir.path() / files[next() % files.size()],
                               dir.path() / (parent + "/s" + std::to_string(i)));
        } else if (r < 26) {
            fs::create_directory_symlink(dir.path() / folders[next() % folders.size()],
                                         dir.path() / (parent + "/ds" + std::to_string(i)));
        } else if (r < 28) {
            makeSparse(dir.path() / (parent + "/sp" + std::to_string(i)), off_t(1 + next() % 32) << 20);
        } else {
            files.push_back(parent + "/f" + std::to_string(i));
            dir.write(files.back(), next() % 70'000);
        }
    }
    for (int i = 0; i < 5; ++i)
        dir.mkdir(folders[next() % folders.size()] + "/empty" + std::to_string(i));
}

} // namespace

TEST(ScanOptions, ClampsWorkerCountAndBufferSize) {
    const struct {
        int64_t workers, buffer;
        int expectWorkers;
        size_t expectBuffer;
    } cases[] = {
        {0, 1024, 1, 4096},   {-5, 0, 1, 4096},       {1, 4096, 1, 4096},
        {62, 4097, 62, 4097}, {63, 65536, 62, 65536}, {100, 1 << 20, 62, 1 << 20},
    };
    for (const auto& c : cases) {
        const ScanOptions o({.workerCount = c.workers, .bufferSize = c.buffer});
        EXPECT_EQ(o.workerCount(), c.expectWorkers) << c.workers;
        EXPECT_EQ(o.bufferSize(), c.expectBuffer) << c.buffer;
    }
    const ScanOptions stored({.workerCount = 4,
                              .crossMountPoints = true,
                              .fixedSizeMountPoints = {{"/mnt/x", 7}},
                              .startupDisk = true});
    EXPECT_TRUE(stored.crossMountPoints());
    EXPECT_TRUE(stored.startupDisk());
    EXPECT_EQ(stored.fixedSizeMountPoints().at("/mnt/x"), 7u);
}

TEST(ScanOptions, DefaultWorkerCountFollowsProcessors) {
    const std::pair<int, int> cases[] = {{1, 4},  {4, 4},   {5, 4},   {6, 4},  {8, 5},
                                         {12, 8}, {16, 10}, {18, 12}, {64, 12}};
    for (auto [processors, expected] : cases)
        EXPECT_EQ(ScanOptions::defaultWorkerCount(processors), expected) << processors;
}

TEST(DiskScanner, StandardisesThePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "/"},
        {"/", "/"},
        {"/Users/me/", "/Users/me"},
        {"//a///b//", "/a/b"},
        {"/a/./b/.", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/../../..", "/"},
        {"/../x", "/x"},
        {"~", "/home/u"},
        {"~/docs/", "/home/u/docs"},
        {"~other", "~other"},
        {"/x/~", "/x/~"},
        {"rel/./a/../b", "rel/b"},
        {"../up", "../up"},
        {"a/..", "."},
        {"/private/tmp", "/private/tmp"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(DiskScanner::standardizedPath(in, "/home/u"), out) << in;

    EXPECT_EQ(DiskScanner("", ScanOptions()).rootPath(), "/");
    EXPECT_EQ(DiskScanner("/Users/me/", ScanOptions()).rootPath(), "/Users/me");
}

TEST(DiskScanner, RootThatCannotBeOpenedFailsTheScan) {
    TempDir dir;
    dir.write("file");
    const struct {
        std::string path;
        int error;
    } cases[] = {{(dir.path() / "missing").string(), ENOENT}, {(dir.path() / "file").string(), ENOTDIR}};
    for (const auto& c : cases) {
        DiskScanner scanner(c.path, ScanOptions({.workerCount = 2}));
        try {
            (void)scanner.run();
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const ScanError& e) {
            EXPECT_EQ(e, ScanError::cannotOpen(c.path, c.error));
        }
    }
}

TEST(DiskScanner, SymlinkedRootIsRestrictedAndEmpty) {
    TempDir dir;
    dir.write("real/file", 1000);
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    DiskScanner scanner((dir.path() / "link").string(), ScanOptions({.workerCount = 2}));
    const auto tree = scanner.run();
    EXPECT_EQ(tree->flags(tree->root()), NodeFlags::directory | NodeFlags::restricted);
    EXPECT_EQ(tree->children(tree->root()).size(), 0u);
    EXPECT_EQ(tree->nameBytes(tree->root()), "link");
    EXPECT_EQ(scanner.progress().restrictedCount(), 1u);
    EXPECT_EQ(scanner.progress().restrictedPaths(), std::vector<std::string>{(dir.path() / "link").string()});
}

TEST(DiskScanner, FolderBecomesOneBlockAndCountsInProgress) {
    TempDir dir;
    dir.write("r/a", 10'000);
    dir.write("r/b", 20'000);
    dir.write("r/.vol", 1); // an ordinary name, as everywhere
    dir.write("r/sub/c", 30'000);
    DiskScanner scanner((dir.path() / "r").string(), ScanOptions({.workerCount = 3}));
    const auto tree = scanner.run();

    EXPECT_EQ(tree->arenaCount(), 4u); // the root's arena and one per worker
    const auto block = tree->children(tree->root());
    ASSERT_EQ(block.size(), 4u);
    for (NodeRef c : block)
        EXPECT_EQ(c.arenaId(), block.first.arenaId()); // contiguous in one worker's arena
    const uint64_t a = allocated(dir.path() / "r/a"), b = allocated(dir.path() / "r/b"),
                   v = allocated(dir.path() / "r/.vol"), c = allocated(dir.path() / "r/sub/c");
    EXPECT_EQ(tree->size(tree->root()), a + b + v + c);
    EXPECT_EQ(tree->descendantCount(tree->root()), 5u);
    EXPECT_EQ(tree->size(at(*tree, "sub")), c);
    EXPECT_EQ(tree->flags(at(*tree, "sub")), NodeFlags::directory);
    EXPECT_EQ(scanner.progress().fileCount(), 4u);
    EXPECT_EQ(scanner.progress().directoryCount(), 1u);
    EXPECT_EQ(scanner.progress().byteCount(), a + b + v + c);
    EXPECT_EQ(scanner.progress().restrictedCount(), 0u);
}

// The node set and every total must not depend on the number of workers; only which link of a hard-linked
// file carries the size may. With either, every folder is finished as a whole: totals, order, parents.
TEST(DiskScanner, SameNodesAndTotalsWithOneAndEightWorkers) {
    TempDir dir;
    makeMixedTree(dir);
    const fs::path root = dir.path() / "t";
    const auto oneTree = scanWith(root, 1);
    const auto eightTree = scanWith(root, 8);
    EXPECT_EQ(finalizedWrongly(*oneTree), "");
    EXPECT_EQ(finalizedWrongly(*eightTree), "");
    const auto one = collect(*oneTree);
    const auto eight = collect(*eightTree);

    ASSERT_EQ(one.size(), eight.size());
    EXPECT_EQ(one.at("").size, expectedTotal(root));
    EXPECT_EQ(eight.at("").size, expectedTotal(root));
    size_t duplicatesOne = 0, duplicatesEight = 0, symlinks = 0, sparse = 0;
    for (const auto& [path, s] : one) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(eight.count(path));
        const Seen& e = eight.at(path);
        EXPECT_EQ(s.flags - NodeFlags::hardLinkDuplicate, e.flags - NodeFlags::hardLinkDuplicate);
        EXPECT_EQ(s.children, e.children);
        duplicatesOne += s.flags.contains(NodeFlags::hardLinkDuplicate);
        duplicatesEight += e.flags.contains(NodeFlags::hardLinkDuplicate);
        if (s.flags.contains(NodeFlags::symlink)) {
            ++symlinks;
            EXPECT_EQ(s.children, 0u); // never followed
        }
        if (path.find("/sp") != std::string::npos || path.starts_with("sp")) {
            ++sparse;
            EXPECT_EQ(s.size, allocated(root / path));
        }
        // Folder totals may differ only where a hard link's counted copy moved between folders.
        if (!s.flags.contains(NodeFlags::directory) && !s.flags.contains(NodeFlags::hardLinkDuplicate) &&
            !e.flags.contains(NodeFlags::hardLinkDuplicate)) {
            EXPECT_EQ(s.size, e.size);
        }
    }
    EXPECT_GT(duplicatesOne, 0u);
    EXPECT_EQ(duplicatesOne, duplicatesEight);
    EXPECT_GT(symlinks, 0u);
    EXPECT_GT(sparse, 0u);
}

// One object counts once whatever its link count was when each of its links was met. One worker reads x0
// (and its file a) whole before it opens x0/later/deeper, and the opening of deeper waits while the links
// change; refreshes afterwards keep the count.
TEST(DiskScanner, LinksChangedBetweenTwoSightingsCountTheObjectOnce) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> before, meanwhile;
    } cases[] = {
        {"a link made between the sightings", [](const fs::path&) {},
         [](const fs::path& r) { fs::create_hard_link(r / "x0/a", r / "x0/later/deeper/b"); }},
        {"the link met first removed between the sightings",
         [](const fs::path& r) { fs::create_hard_link(r / "x0/a", r / "x0/later/deeper/b"); },
         [](const fs::path& r) { fs::remove(r / "x0/a"); }},
        {"its other link outside the tree",
         [](const fs::path& r) { fs::create_hard_link(r / "x0/a", r / "../out"); }, [](const fs::path&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path root = dir.mkdir("r");
        dir.write("r/x0/a", 1 << 20);
        dir.write("r/x0/later/small", 4096);
        dir.mkdir("r/x0/later/deeper");
        c.before(root);
        std::unique_ptr<FileTree> tree;
        {
            OpenGate gate(root / "x0/later/deeper");
            if (!gate.ready()) GTEST_SKIP() << gate.failure();
            DiskScanner scanner(root.string(), ScanOptions({.workerCount = 1, .bufferSize = 4096}));
            auto scanned = scanner.scan();
            EXPECT_TRUE(gate.hold([&] { c.meanwhile(root); }));
            tree = scanned.get();
        }
        const uint64_t once = expectedTotal(root);
        EXPECT_EQ(tree->size(tree->root()), once);
        EXPECT_EQ(finalizedWrongly(*tree), "");
        for (int round = 0; round < 2; ++round)
            for (const char* folder : {"x0", "x0/later/deeper"}) {
                refreshFolder(*tree, root, folder);
                EXPECT_EQ(tree->size(tree->root()), once) << folder << ", round " << round;
            }
        hv::test::expectConsistent(*tree);
    }
}

// A link made after the scan to a file the scan met with one link: whichever folder a refresh lists first,
// the object counts once, also when the link arrives inside a new folder (a copy made of hard links).
TEST(DiskScanner, ALinkMadeAfterTheScanCountsOnceThroughRefreshes) {
    const struct {
        const char* what;
        const char* link;
        std::vector<std::string> refreshed; // in this order; a new folder is scanned and grafted
    } cases[] = {
        {"the new link's folder refreshed", "x199/b", {"x199", "x0", "x199"}},
        {"the first link's folder refreshed first", "x199/b", {"x0", "x199", "x0"}},
        {"inside a new folder", "x199/copy/a", {"x199", "x0", "x199"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path root = dir.mkdir("r");
        dir.write("r/x0/a", 1 << 20);
        dir.write("r/x199/other", 8192);
        const auto tree = scanWith(root, 2);
        fs::create_directories((root / c.link).parent_path());
        fs::create_hard_link(root / "x0/a", root / c.link);
        const uint64_t once = expectedTotal(root);
        for (const std::string& folder : c.refreshed) {
            const auto copy = fs::exists(root / folder / "copy") && !findNode(*tree, folder + "/copy")
                                  ? scanWith(root / folder / "copy", 1)
                                  : nullptr;
            refreshFolder(*tree, root, folder, {{"copy", copy.get()}});
            EXPECT_EQ(tree->size(tree->root()), once) << "after " << folder;
        }
        hv::test::expectConsistent(*tree);
    }
}

// Past the budget of folders held open, sub-folders are opened by their path below the root; a path longer
// than the kernel takes at once must be walked in pieces, never given up as restricted. Three chains of 21
// folders with 200-byte names, 60 sub-folders at the end of each.
TEST(DiskScanner, FoldersBeyondPathMaxAreReadWhateverTheLimitAndWorkers) {
    TempDir dir;
    const fs::path root = dir.mkdir("r");
    const UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(rootFd.valid());
    std::vector<DeepChain> chains;
    for (int chain = 0; chain < 3; ++chain) {
        const DeepChain& deep = chains.emplace_back(
            rootFd.get(), root.string(), "chain" + std::to_string(chain), 21, 200, char('a' + chain));
        ASSERT_TRUE(deep.deepest.valid());
        ASSERT_GT(deep.path.size(), size_t(PATH_MAX));
        for (int i = 0; i < 60; ++i) {
            const std::string name = "s" + std::to_string(i);
            ASSERT_EQ(::mkdirat(deep.deepest.get(), name.c_str(), 0755), 0);
            const UniqueFd sub(
                ::openat(deep.deepest.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ASSERT_TRUE(writeFileAt(sub.get(), "f", size_t(1 + i) * 1000));
        }
    }
    std::map<std::string, Seen> expected;
    walkAt(rootFd.get(), "", expected);
    ASSERT_GT(expected.size(), 3u * (21 + 120));

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const struct {
        int workers;
        rlim_t limit; // 0: unchanged
    } cases[] = {{5, 272}, {5, 64}, {1, 272}, {8, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("workers " + std::to_string(c.workers) + ", descriptor limit " +
                     std::to_string(c.limit));
        struct rlimit tight = saved;
        if (c.limit != 0) tight.rlim_cur = std::min(saved.rlim_cur, c.limit);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        DiskScanner scanner(root.string(), ScanOptions({.workerCount = c.workers}));
        std::unique_ptr<FileTree> tree;
        try {
            tree = scanner.run();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        ::setrlimit(RLIMIT_NOFILE, &saved);
        if (!tree) continue;
        EXPECT_EQ(differences(expected, collect(*tree)), "");
        EXPECT_EQ(scanner.progress().restrictedCount(), 0u);
    }

    // A root that deep is scanned too.
    std::map<std::string, Seen> below;
    walkAt(chains[0].deepest.get(), "", below);
    DiskScanner deepRoot(chains[0].path, ScanOptions({.workerCount = 5}));
    const auto tree = deepRoot.run();
    EXPECT_EQ(differences(below, collect(*tree)), "");
    EXPECT_EQ(tree->nameBytes(tree->root()), std::string(200, 'a'));
}

TEST(DiskScanner, CancelBeforeRunReadsNothing) {
    TempDir dir;
    dir.write("r/a", 100);
    DiskScanner scanner((dir.path() / "r").string(), ScanOptions({.workerCount = 4}));
    scanner.cancel();
    scanner.cancel();
    EXPECT_TRUE(scanner.isCancelled());
    EXPECT_THROW((void)scanner.run(), ScanError);
    EXPECT_EQ(scanner.progress().fileCount(), 0u);
    EXPECT_EQ(scanner.progress().directoryCount(), 0u);
}

TEST(DiskScanner, CancelDuringRunStopsWithCancelled) {
    TempDir dir;
    for (int i = 0; i < 800; ++i)
        for (int j = 0; j < 2; ++j)
            ::close(::creat((dir.mkdir("big/d" + std::to_string(i % 37) + "/e" + std::to_string(i)) /
                             ("f" + std::to_string(j)))
                                .c_str(),
                            0644));

    DiskScanner scanner((dir.path() / "big").string(), ScanOptions({.workerCount = 2, .bufferSize = 4096}));
    auto result = scanner.scan();
    while (scanner.progress().fileCount() == 0 &&
           result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    }
    scanner.cancel();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "scan hangs";
    try {
        (void)result.get();
        // The scan may have finished before the cancel came; then a tree is the right answer.
        EXPECT_EQ(scanner.progress().fileCount(), 1600u);
    } catch (const ScanError& e) {
        EXPECT_EQ(e, ScanError::cancelled());
        // A cancel that lands after the last listing but before the tree is handed over still cancels.
        EXPECT_LE(scanner.progress().fileCount(), 1600u);
    }
}

TEST(DiskScanner, AsynchronousScanDeliversTreeOrErrorAndDestructorStopsIt) {
    TempDir dir;
    dir.write("r/a", 5000);
    {
        DiskScanner scanner((dir.path() / "r").string(), ScanOptions({.workerCount = 2}));
        auto tree = scanner.scan().get();
        EXPECT_EQ(tree->size(tree->root()), allocated(dir.path() / "r/a"));
    }
    {
        DiskScanner scanner((dir.path() / "nothing").string(), ScanOptions({.workerCount = 2}));
        auto result = scanner.scan();
        EXPECT_THROW((void)result.get(), ScanError);
    }
    std::promise<bool> called;
    {
        DiskScanner scanner((dir.path() / "r").string(), ScanOptions({.workerCount = 2}));
        scanner.scan([&](std::unique_ptr<FileTree>, std::exception_ptr) { called.set_value(true); });
    } // the destructor cancels and waits: the completion has run by now
    EXPECT_EQ(called.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

// Unreadable and readable-but-not-searchable folders, seen by an unprivileged process.
TEST(DiskScanner, RestrictedAndUnsearchableFoldersAreMarkedAndTheScanGoesOn) {
    TempDir dir;
    dir.write("r/open/a", 3000);
    dir.write("r/closed/secret", 3000);
    dir.write("r/listonly/hidden", 3000);
    dir.mkdir("r/listonly/inner");
    openUpForOthers(dir.path() / "r/open");
    openUpForOthers(dir.path() / "r/closed");
    openUpForOthers(dir.path() / "r/listonly/inner");
    fs::permissions(dir.path() / "r/closed", fs::perms::none);
    fs::permissions(dir.path() / "r/listonly", fs::perms(0444));
    const std::string root = (dir.path() / "r").string();

    const std::string failure = runUnprivileged([&]() -> std::string {
        std::ostringstream problems;
        try {
            DiskScanner scanner(root, ScanOptions({.workerCount = 3}));
            const auto tree = scanner.run();
            const auto nodes = collect(*tree);
            const auto expect = [&](const std::string& path, NodeFlags flags, uint32_t children) {
                if (!nodes.count(path)) return void(problems << path << " missing; ");
                if (nodes.at(path).flags != flags)
                    problems << path << " flags " << nodes.at(path).flags.rawValue << "; ";
                if (nodes.at(path).children != children) problems << path << " children; ";
            };
            expect("closed", NodeFlags::directory | NodeFlags::restricted, 0);
            expect("listonly", NodeFlags::directory | NodeFlags::partial, 2);
            expect("listonly/hidden", NodeFlags(), 0);
            expect("listonly/inner", NodeFlags::directory | NodeFlags::restricted, 0);
            expect("open", NodeFlags::directory, 1);
            if (nodes.count("listonly/hidden") && nodes.at("listonly/hidden").size != 0)
                problems << "size guessed; ";
            if (scanner.progress().restrictedCount() != 2) problems << "restrictedCount; ";
            const auto sample = scanner.progress().restrictedPaths();
            const std::set<std::string> sampled(sample.begin(), sample.end());
            if (sampled != std::set<std::string>{root + "/closed", root + "/listonly/inner"})
                problems << "sample; ";
            if (tree->flags(tree->root()) != NodeFlags::directory) problems << "root flags; ";
        } catch (const std::exception& e) {
            problems << "threw " << e.what();
        }
        return problems.str();
    });
    EXPECT_EQ(failure, "");
}

TEST(DiskScanner, MountPointInsideTheTree) {
    TempDir dir;
    dir.write("r/local", 8192);
    const fs::path mnt = dir.mkdir("r/mnt");
    ScopedTmpfs tmpfs(mnt);
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.failure();
    dir.write("r/mnt/inside", 50'000);
    const uint64_t inside = allocated(mnt / "inside"), local = allocated(dir.path() / "r/local");
    const std::string mntPath = mnt.string();

    const struct {
        const char* what;
        bool cross;
        std::map<std::string, uint64_t> fixed;
        NodeFlags flags;
        uint64_t size;
        uint32_t children;
        uint64_t progressBytes;
    } cases[] = {
        {"not crossed", false, {}, NodeFlags::directory | NodeFlags::mountPoint, 0, 0, local},
        {"fixed size",
         false,
         {{mntPath, 7'000'000'000}},
         NodeFlags{NodeFlags::directory, NodeFlags::mountPoint, NodeFlags::otherVolume},
         7'000'000'000,
         0,
         local + 7'000'000'000},
        {"fixed size of another path",
         false,
         {{mntPath + "x", 5}},
         NodeFlags::directory | NodeFlags::mountPoint,
         0,
         0,
         local},
        {"crossed", true, {}, NodeFlags::directory | NodeFlags::mountPoint, inside, 1, local + inside},
        {"crossed with a fixed size: read, sized by its contents",
         true,
         {{mntPath, 7'000'000'000}},
         NodeFlags::directory | NodeFlags::mountPoint,
         inside,
         1,
         local + inside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiskScanner scanner(
            (dir.path() / "r").string(),
            ScanOptions({.workerCount = 2, .crossMountPoints = c.cross, .fixedSizeMountPoints = c.fixed}));
        const auto tree = scanner.run();
        const NodeRef m = at(*tree, "mnt");
        EXPECT_EQ(tree->flags(m), c.flags);
        EXPECT_EQ(tree->size(m), c.size);
        EXPECT_EQ(tree->children(m).size(), c.children);
        EXPECT_EQ(tree->size(tree->root()), local + c.size);
        EXPECT_EQ(scanner.progress().byteCount(), c.progressBytes);
    }
}

// A file mounted from elsewhere is another file system's data: like a mounted folder, it counts only when
// mount points are crossed, and the live listing agrees with the scan.
TEST(DiskScanner, FileMountedFromElsewhereCountsOnlyWhenMountsAreCrossed) {
    TempDir dir;
    const uint64_t local = allocated(dir.write("r/local", 8192));
    dir.write("r/mounted", 0);
    const uint64_t outside = allocated(dir.write("outside", 50'000));
    ScopedBindMount mount(dir.path() / "outside", dir.path() / "r/mounted");
    if (!mount.mounted()) GTEST_SKIP() << mount.failure();

    const struct {
        bool cross;
        NodeFlags flags;
        uint64_t size;
    } cases[] = {{false, NodeFlags::mountPoint, 0}, {true, NodeFlags::mountPoint, outside}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cross ? "crossed" : "not crossed");
        DiskScanner scanner((dir.path() / "r").string(),
                            ScanOptions({.workerCount = 2, .crossMountPoints = c.cross}));
        const auto tree = scanner.run();
        const NodeRef m = at(*tree, "mounted");
        EXPECT_EQ(tree->flags(m), c.flags);
        EXPECT_EQ(tree->size(m), c.size);
        EXPECT_EQ(tree->size(tree->root()), local + c.size);
        EXPECT_EQ(scanner.progress().byteCount(), local + c.size);
        EXPECT_EQ(scanner.progress().fileCount(), 2u);
    }
    const auto listing = DirectoryReader::list(dir.path() / "r", false);
    ASSERT_TRUE(listing.has_value());
    ASSERT_EQ(listing->entries.size(), 2u);
    const DirectoryEntry expected[] = {{"local", false, false, false, local},
                                       {"mounted", false, false, true, 0}};
    for (DirectoryEntry e : listing->entries) {
        e.device = e.inode = 0; // kinds and sizes are what this is about
        e.linkCount = 0;
        EXPECT_EQ(e, expected[e.name == "mounted"]);
    }
}

// The names another platform hides at its root are ordinary names here: a scan and a listing of "/" keep
// them. Seen from a child whose root is a fixture folder.
TEST(DiskScanner, ScanAndListingOfSlashKeepEveryName) {
    TempDir dir;
    dir.write("top/.vol", 5000);
    dir.write("top/.resolve", 5000);
    dir.write("top/.nofollow/inside", 5000);
    dir.write("top/plain", 5000);
    const std::string top = (dir.path() / "top").string();
    const std::string outcome = runInChild([&]() -> std::string {
        if (::chroot(top.c_str()) != 0 || ::chdir("/") != 0)
            return std::string("skip: cannot change the root: ") + std::strerror(errno);
        std::ostringstream problems;
        try {
            const auto tree = DiskScanner("/", ScanOptions({.workerCount = 2})).run();
            std::set<std::string> scanned;
            for (NodeRef c : tree->children(tree->root()))
                scanned.insert(std::string(tree->nameBytes(c)));
            const std::set<std::string> all{".nofollow", ".resolve", ".vol", "plain"};
            if (scanned != all) problems << "scan saw " << scanned.size() << " names; ";
            if (tree->descendantCount(tree->root()) != 5) problems << "scan missed what is inside; ";
            std::set<std::string> listed;
            if (const auto listing = DirectoryReader::list("/", true))
                for (const DirectoryEntry& e : listing->entries)
                    listed.insert(e.name);
            if (listed != all) problems << "listing saw " << listed.size() << " names; ";
        } catch (const std::exception& e) {
            problems << "threw " << e.what();
        }
        return problems.str();
    });
    if (outcome.starts_with("skip: ")) GTEST_SKIP() << outcome.substr(6);
    EXPECT_EQ(outcome, "");
}

// Two fresh tmpfs instances number their inodes alike; hard links must be told apart by device too.
TEST(DiskScanner, HardLinksAreKeyedByDeviceAndInode) {
    TempDir dir;
    const fs::path m1 = dir.mkdir("r/m1"), m2 = dir.mkdir("r/m2");
    ScopedTmpfs t1(m1);
    if (!t1.mounted()) GTEST_SKIP() << t1.failure();
    ScopedTmpfs t2(m2);
    for (const fs::path& m : {m1, m2}) {
        dir.write((m / "file").lexically_relative(dir.path()).string(), 20'000);
        fs::create_hard_link(m / "file", m / "link");
    }
    struct stat s1 {
    }, s2{};
    ASSERT_EQ(::lstat((m1 / "file").c_str(), &s1), 0);
    ASSERT_EQ(::lstat((m2 / "file").c_str(), &s2), 0);
    if (s1.st_ino != s2.st_ino) GTEST_SKIP() << "the two mounts gave different inode numbers";

    DiskScanner scanner((dir.path() / "r").string(),
                        ScanOptions({.workerCount = 1, .crossMountPoints = true}));
    const auto tree = scanner.run();
    EXPECT_EQ(tree->size(at(*tree, "m1")), allocated(m1 / "file"));
    EXPECT_EQ(tree->size(at(*tree, "m2")), allocated(m2 / "file"));
    EXPECT_EQ(tree->size(tree->root()), 2 * allocated(m1 / "file"));
}

TEST(DiskScanner, TraceLineOnlyWithHvTrace) {
    TempDir dir;
    dir.write("r/a", 100);
    const char* before = std::getenv("HV_TRACE");
    const std::string saved = before ? before : "";

    unsetenv("HV_TRACE");
    testing::internal::CaptureStderr();
    (void)DiskScanner((dir.path() / "r").string(), ScanOptions({.workerCount = 1})).run();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    setenv("HV_TRACE", "", 1);
    testing::internal::CaptureStderr();
    (void)DiskScanner((dir.path() / "r").string(), ScanOptions({.workerCount = 1})).run();
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(line.starts_with("\nfinalize: ")) << line;
    EXPECT_TRUE(line.ends_with("\n")) << line;

    if (before)
        setenv("HV_TRACE", saved.c_str(), 1);
    else
        unsetenv("HV_TRACE");
}

TEST(DiskScanner, ServesOneScan) {
    TempDir dir;
    dir.mkdir("r");
    DiskScanner scanner((dir.path() / "r").string(), ScanOptions({.workerCount = 1}));
    (void)scanner.run();
    EXPECT_THROW((void)scanner.run(), std::logic_error);
}

// A file of two links grows through the link met second after the scan counted it through the first: the
// scan counts the first link's older size. Reading the second link's folder again must bring the count up to
// date wherever it is counted; reading the first's again does too.
TEST(DiskScanner, AWriteThroughTheLinkMetSecondIsCountedByARefreshOfEitherFolder) {
    for (const bool refreshFirst : {false, true}) {
        SCOPED_TRACE(refreshFirst ? "the folder of the link counted read again"
                                  : "the folder of the link written through read again");
        TempDir dir;
        const std::string root = dir.mkdir("tree").string();
        for (int i = 0; i < 6; ++i)
            dir.write("tree/d0" + std::to_string(i) + "/f0", 4096);
        fs::create_hard_link(root + "/d02/f0", root + "/d05/pre-link2");
        std::vector<std::string> listed;
        std::string second;
        auto tree = DiskScanner(root, ScanOptions({.workerCount = 1,
                                                   .beforeListing =
                                                       [&](int, std::string_view path) {
                                                           const std::string folder(path);
                                                           listed.push_back(folder);
                                                           const bool d02 = folder.ends_with("/d02");
                                                           const bool d05 = folder.ends_with("/d05");
                                                           if (second.empty() && (d02 || d05))
                                                               second = d02 ? root + "/d05/pre-link2"
                                                                            : root + "/d02/f0";
                                                           else if (!second.empty() && (d02 || d05) &&
                                                                    fs::path(second).parent_path() == folder)
                                                               std::ofstream(second, std::ios::app)
                                                                   << std::string(40'319, 'x');
                                                       }}))
                        .run();
        ASSERT_FALSE(second.empty());
        const auto rescanned = DiskScanner(root, ScanOptions({.workerCount = 1})).run();
        const uint64_t fresh = rescanned->size(rescanned->root());
        ASSERT_NE(tree->size(tree->root()), fresh) << "the scan counted the size met first";
        const std::string other = second.ends_with("pre-link2") ? root + "/d02" : root + "/d05";
        const std::string refreshed = refreshFirst ? other : fs::path(second).parent_path().string();
        const std::optional<DirectoryListing> listing = DirectoryReader::list(refreshed, false);
        ASSERT_TRUE(listing);
        (void)tree->applyListing(*listing, *tree->lookup({fs::path(refreshed).filename().string()}));
        EXPECT_EQ(tree->size(tree->root()), fresh);
    }
}

// A file grows through a link outside the tree, and a new link of it comes into the tree with the new size:
// in a folder the tree holds (listed again) or in a new folder (scanned and grafted where the listing names
// it). The refresh alone must count the object once, at its size now, wherever it is counted; whether the
// scan met the file with one link or with several.
TEST(DiskScanner, ALinkThatArrivesWithNewBytesBringsTheCountedLinkUpToDate) {
    for (const bool linkedBeforeScan : {false, true})
        for (const bool intoNewFolder : {false, true}) {
            SCOPED_TRACE(
                std::string(linkedBeforeScan ? "linked out before the scan" : "one link at the scan") +
                (intoNewFolder ? ", into a new folder" : ", into a folder of the tree"));
            TempDir dir;
            const std::string root = dir.mkdir("tree").string();
            dir.write("tree/a/f", 4000);
            dir.mkdir("tree/b");
            const fs::path outside = dir.path() / "outside";
            if (linkedBeforeScan) fs::create_hard_link(root + "/a/f", outside);
            auto tree = DiskScanner(root, ScanOptions({.workerCount = 1})).run();
            if (!linkedBeforeScan) fs::create_hard_link(root + "/a/f", outside);
            std::ofstream(outside) << std::string(20'000, 'x');
            const std::string folder = intoNewFolder ? "c" : "b";
            fs::create_directories(root + "/" + folder);
            fs::create_hard_link(outside, root + "/" + folder + "/n");
            if (intoNewFolder) {
                const auto grafted = DiskScanner(root + "/c", ScanOptions({.workerCount = 1})).run();
                (void)tree->applyListing(*DirectoryReader::list(root, false), tree->root(),
                                         {{"c", grafted.get()}});
            } else {
                (void)tree->applyListing(*DirectoryReader::list(root + "/b", false), *tree->lookup({"b"}));
            }
            const auto rescanned = DiskScanner(root, ScanOptions({.workerCount = 1})).run();
            EXPECT_EQ(tree->size(tree->root()), rescanned->size(rescanned->root()));
        }
}
