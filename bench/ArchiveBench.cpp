// Saved-scan benchmark: save a scanned tree through ScanStore and reopen it.
//   ArchiveBench save TREE STORE   walks TREE into a FileTree, then times the snapshot and the save
//   ArchiveBench load TREE STORE   times reopening the saved tree (run in its own process for peak memory)
// Prints "key=value" pairs on one line.
#include "FileTree.h"
#include "ScanStore.h"
#include "UniqueFd.h"

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace hv;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// A plain breadth-first walk (one thread, lstat per entry) into one arena, then finalize: enough to give the
/// archive a real tree's shape, names and sizes.
std::unique_ptr<FileTree> walk(const std::string& rootPath) {
    auto arena = std::make_unique<Arena>(0);
    struct stat rootStat {};
    if (::lstat(rootPath.c_str(), &rootStat) != 0) throw std::runtime_error("cannot stat " + rootPath);
    Node root;
    root.flags = NodeFlags::directory;
    const std::string rootName = rootPath.substr(rootPath.rfind('/') + 1);
    root.nameOffset = arena->appendName(rootName);
    root.nameLength = uint16_t(rootName.size());
    const NodeRef rootRef = arena->appendNode(root);
    std::set<std::pair<dev_t, ino_t>> linked;
    std::vector<std::pair<std::string, NodeRef>> queue{{rootPath, rootRef}};
    std::vector<std::string> names;
    for (size_t qi = 0; qi < queue.size(); ++qi) {
        const std::string path = queue[qi].first;
        const NodeRef parent = queue[qi].second;
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
        if (!dir) {
            arena->node(parent.index()).flags.insert(NodeFlags::restricted);
            continue;
        }
        (void)fd.release(); // the DIR owns it now
        names.clear();
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view n = e->d_name;
            if (n != "." && n != "..") names.emplace_back(n);
        }
        NodeRef first;
        for (const std::string& name : names) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            Node n;
            n.parent = parent;
            n.nameOffset = arena->internName(name);
            n.nameLength = uint16_t(name.size());
            if (S_ISDIR(st.st_mode)) {
                n.flags = NodeFlags::directory;
                if (st.st_dev != rootStat.st_dev) n.flags.insert(NodeFlags::mountPoint);
            } else {
                n.size = uint64_t(st.st_blocks) * 512;
                if (S_ISLNK(st.st_mode)) n.flags = NodeFlags::symlink;
                if (st.st_nlink > 1 && !linked.insert({st.st_dev, st.st_ino}).second) {
                    n.flags.insert(NodeFlags::hardLinkDuplicate);
                    n.size = 0;
                }
            }
            const NodeRef made = arena->appendNode(n);
            if (first.isNone()) first = made;
            if (n.flags == NodeFlags::directory) queue.emplace_back(path + "/" + name, made);
        }
        ::closedir(dir);
        Node& p = arena->node(parent.index());
        p.firstChild = first;
        p.childCount = first.isNone() ? 0 : arena->nodeCount() - first.index();
    }
    std::vector<std::unique_ptr<Arena>> arenas;
    arenas.push_back(std::move(arena));
    auto tree = std::make_unique<FileTree>(rootPath, rootRef, std::move(arenas));
    tree->finalize();
    return tree;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ArchiveBench save|load TREE STORE\n");
        return 64;
    }
    const std::string mode = argv[1];
    const std::string root = std::filesystem::absolute(argv[2]).lexically_normal().string();
    ScanStore store(argv[3], 0);
    if (mode == "save") {
        auto start = Clock::now();
        auto tree = walk(root);
        const double walkSeconds = secondsSince(start);
        const uint64_t nodes = tree->descendantCount(tree->root()) + 1;
        const SavedScanInfo info(root, std::chrono::system_clock::now(), tree->size(tree->root()), nodes,
                                 std::nullopt, 0, {}, {}, {}, {});
        start = Clock::now();
        const TreeArchive::Snapshot snapshot({{root, tree.get()}});
        const double snapshotSeconds = secondsSince(start);
        start = Clock::now();
        store.save(snapshot, info);
        const double saveSeconds = secondsSince(start);
        std::printf("nodes=%llu walk_s=%.3f snapshot_s=%.3f save_s=%.3f stream_bytes=%llu file_bytes=%llu\n",
                    (unsigned long long)nodes, walkSeconds, snapshotSeconds, saveSeconds,
                    (unsigned long long)snapshot.streamSize(),
                    (unsigned long long)std::filesystem::file_size(store.archivePath(root)));
        return 0;
    }
    if (mode == "load") {
        const long baseKiB = peakRssKiB();
        const auto start = Clock::now();
        auto tree = store.loadTree(root);
        const double loadSeconds = secondsSince(start);
        const uint64_t nodes = tree->descendantCount(tree->root()) + 1;
        std::printf("nodes=%llu load_s=%.3f peak_rss_kib=%ld base_rss_kib=%ld tree_bytes=%llu\n",
                    (unsigned long long)nodes, loadSeconds, peakRssKiB(), baseKiB,
                    (unsigned long long)tree->memoryFootprint());
        return 0;
    }
    std::fprintf(stderr, "ArchiveBench: unknown mode %s\n", mode.c_str());
    return 64;
}
