// The emptying of one collected folder of many files for good, as the Waste bin does it: the folder is
// scanned, its record taken as the collect takes it, and the Deleter removes what the record holds.
// Usage: empty-bench DIR [FILES]  (DIR must not exist; FILES 100000 by default, 1,000 to a folder).
// Prints the emptying's own wall time; the tree is made and scanned before the clock starts.
#include "delete/Deleter.h"
#include "delete/ObjectStamp.h"
#include "delete/RecordedContents.h"
#include "scan/DiskScanner.h"
#include "tree/FileTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [FILES]\n", argv[0]);
        return 2;
    }
    const std::string top = argv[1];
    const long files = argc > 2 ? std::atol(argv[2]) : 100000;
    constexpr long kPerFolder = 1000;
    if (::mkdir(top.c_str(), 0755) != 0) {
        std::perror(top.c_str());
        return 1;
    }
    const std::string item = top + "/collected";
    ::mkdir(item.c_str(), 0755);
    const std::string block(100, 'x');
    for (long i = 0; i < files; ++i) {
        const std::string folder = item + "/d" + std::to_string(i / kPerFolder);
        if (i % kPerFolder == 0) ::mkdir(folder.c_str(), 0755);
        const std::string path = folder + "/f" + std::to_string(i % kPerFolder);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, block.data(), block.size()) != ssize_t(block.size())) return 1;
        ::close(fd);
    }
    // What was made before the reading was born before it, as for any collect.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto readAt = hv::ObjectStamp::birthDivide();
    const auto tree = hv::DiskScanner(top, hv::ScanOptions({.workerCount = 2})).run();
    const hv::NodeRef node = tree->children(tree->root())[0];
    hv::DeletionItem collected;
    collected.path = item;
    collected.identity = tree->identity(node);
    collected.kind = hv::ItemKind::folder;
    collected.stamp = hv::ObjectStamp::take(AT_FDCWD, item.c_str());
    collected.scannedFolder = tree->rootPath();
    collected.folderChain = {tree->identity(tree->root()).value()};
    collected.contents =
        hv::RecordedContents::fromTree(*tree, node, [readAt](hv::NodeRef) { return readAt; });

    const auto start = std::chrono::steady_clock::now();
    const auto outcomes = hv::Deleter::deleteItems(std::vector<hv::DeletionItem>{collected},
                                                   hv::DeletionMode::permanent, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::rmdir(top.c_str());
    const bool removed = outcomes.size() == 1 && outcomes[0].result == hv::DeletionResult::removed &&
                         outcomes[0].leftInPlace == 0;
    std::printf("emptied %ld files in %.3f s%s\n", files, seconds, removed ? "" : " (NOT all removed)");
    return removed ? 0 : 1;
}
