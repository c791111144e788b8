// Live-update benchmark: the real AppModel (no window) scans TREE as a folder source with live updates on
// (real inotify watcher, real clock and scheduler); while it scans, files are written into a first-level
// folder and into a third-level one, and the time from the tree shown (the
// first chart) until its total is exact again is measured (written once 95 % of the files are listed); then
//   - times the main thread's part of starting live updates and how long the watcher's setup runs beside it;
//   - writes one file and times until the shown tree's totals include it (write to visible);
//   - writes one file into each of 300 other folders and times the main thread's choice and apply of that
//     batch.
// Every file it writes is removed again, so the cached tree stays as generated.
//   LiveBench TREE [ITS_ALLOCATED_BYTES [ITS_FILES]]   (what a scan of TREE counts: the exactness after the
//   scan, and when to write during it) scan)
// Prints "key=value" pairs on one line.
#include "model/AppModel.h"
#include "model/LiveUpdater.h"
#include "model/ReportHandle.h"
#include "platform/BackgroundPool.h"
#include "platform/MemoryPreferences.h"
#include "platform/VolumeList.h"
#include "platform/linux/ProcAccessProbe.h"
#include "platform/linux/ProcessEnvironment.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/SystemClock.h"
#include "report/ReportModelFactory.h"
#include "scan/DiskScanner.h"
#include "tree/FileTree.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace hv;
using Steady = std::chrono::steady_clock;

namespace {

class NoVolumes final : public VolumeList {
public:
    std::vector<VolumeInfo> mountedVolumes() override { return {}; }
};

double ms(std::chrono::nanoseconds d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

template <class F>
bool waitUntil(F done, int limitMs) {
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

/// Files the benchmark wrote; removed when it ends, also on failure.
struct Written {
    std::vector<std::string> paths;
    ~Written() {
        for (const std::string& p : paths)
            ::unlink(p.c_str());
    }
    void add(const std::string& path, size_t bytes = 4096) {
        std::ofstream(path) << std::string(bytes, 'l');
        paths.push_back(path);
    }
    /// What the files written take on disk.
    [[nodiscard]] uint64_t allocated() const {
        uint64_t total = 0;
        for (const std::string& p : paths) {
            struct stat st {};
            if (::stat(p.c_str(), &st) == 0) total += uint64_t(st.st_blocks) * 512;
        }
        return total;
    }
};

/// The sub-folders of `folder`, by name order.
std::vector<std::string> subfolders(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_type == DT_DIR && e->d_name[0] != '.') out.push_back(folder + "/" + e->d_name);
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: LiveBench TREE [ITS_ALLOCATED_BYTES [ITS_FILES]]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const std::string root = argv[1];
    QTemporaryDir store;
    ModelServices s;
    s.preferences = std::make_shared<MemoryPreferences>();
    s.preferences->setValue(QStringLiteral("remembersScans"), false);
    s.environment = std::make_shared<ProcessEnvironment>();
    s.clock = std::make_shared<SystemClock>();
    s.scheduler = std::make_shared<QtScheduler>();
    s.volumes = std::make_shared<NoVolumes>();
    s.accessProbe = std::make_shared<ProcAccessProbe>();
    s.reports = std::make_shared<ReportModelFactory>();
    s.store = ScanStore(store.path().toStdString(), 0);
    s.watchActivation = false;
    AppModel model(s);
    model.setRemembersScans(false);

    // A first-level folder, and a third-level one on the way down through the last sub-folders (the last the
    // scan and the watcher's walk reach at that depth).
    std::vector<std::string> top = subfolders(root);
    if (top.empty()) {
        std::fprintf(stderr, "the tree has no folders\n");
        return 1;
    }
    const auto depth = [&](const std::string& path) {
        return int(std::count(path.begin() + long(root.size()), path.end(), '/'));
    };
    std::string deep = top.back();
    for (std::vector<std::string> below; depth(deep) < 3 && !(below = subfolders(deep)).empty();)
        deep = below.back();
    Written duringScan;
    std::shared_ptr<Source> source;
    model.addFolder(root);
    source = model.source(root);
    // Written while the scan runs, once it has listed 95 % of the tree's files (most folders are listed by
    // then); without the count, 0.3 s after it starts.
    const uint64_t files = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
    QTimer poll;
    poll.setInterval(2);
    const auto started = Steady::now();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const std::shared_ptr<DiskScanner> scanner = source ? source->scanner() : nullptr;
        const bool due = files ? scanner && scanner->progress().fileCount() >= files / 20 * 19
                               : Steady::now() - started > std::chrono::milliseconds(300);
        if (!due) return;
        poll.stop();
        duringScan.add(top.front() + "/hv-live-bench-during", 1 << 20);
        duringScan.add(deep + "/hv-live-bench-during", 1 << 20);
    });
    poll.start();
    if (!source || !waitUntil([&] { return source->state().is(Source::State::Case::scanned); }, 600'000)) {
        std::fprintf(stderr, "scan did not finish\n");
        return 1;
    }
    const Steady::time_point shown = Steady::now();
    const std::shared_ptr<FileTree> tree = source->state().tree();
    (void)model.reportModel(source);
    const int writtenDuring = int(duringScan.paths.size());
    // Exact: what the scan counted of the tree as generated, plus both files whole.
    const uint64_t generated = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0;
    // And when the watcher's first walk, which finds what changed after each folder's listing, has ended.
    std::optional<double> duringExactS;
    std::optional<double> firstWalkS;
    const auto since = [&] { return std::chrono::duration<double>(Steady::now() - shown).count(); };
    waitUntil(
        [&] {
            if (!duringExactS && generated != 0 &&
                tree->size(tree->root()) == generated + duringScan.allocated())
                duringExactS = since();
            if (!firstWalkS)
                if (const auto it = model.updaters().find(source->id()); it != model.updaters().end())
                    if (const auto live = std::dynamic_pointer_cast<LiveUpdater>(it->second);
                        live && live->watch() && live->watch()->followsAll())
                        firstWalkS = since();
            return duringExactS && firstWalkS;
        },
        60'000);
    const bool exactDuring = duringExactS.has_value();

    // Starting live updates again, timed on the main thread; the watches are added on the watcher's thread.
    model.setUpdatesLive(false);
    const Steady::time_point startBegin = Steady::now();
    model.setUpdatesLive(true);
    const Steady::time_point startEnd = Steady::now();
    auto updater = std::dynamic_pointer_cast<LiveUpdater>(model.updaters().at(source->id()));
    if (!updater) {
        std::fprintf(stderr, "no live updater\n");
        return 1;
    }
    size_t count = 0;
    Steady::time_point lastGrowth = Steady::now();
    waitUntil(
        [&] {
            const size_t now = updater->watch()->watchCount();
            if (now != count) {
                count = now;
                lastGrowth = Steady::now();
            }
            return Steady::now() - lastGrowth > std::chrono::milliseconds(1000) &&
                   updater->watch()->followsAll();
        },
        600'000);
    const double setupS = std::chrono::duration<double>(lastGrowth - startBegin).count();
    // What the walk found went out as it ended; a write is timed from a quiet spell, as the figure means.
    const Steady::time_point quietFrom = Steady::now();
    waitUntil([&] { return Steady::now() - quietFrom > LiveUpdater::watcherLatency; }, 60'000);
    const bool limited = updater->watch()->limit() != FileWatcher::Limit::none;

    // Folders near the root (watched first), each with few children: one for write-to-visible, 300 for the
    // batch.
    std::vector<std::string> folders;
    std::deque<NodeRef> queue{tree->root()};
    while (!queue.empty() && folders.size() < 301) {
        const NodeRef n = queue.front();
        queue.pop_front();
        for (NodeRef c : tree->children(n))
            if (tree->isDirectory(c) && !tree->flags(c).contains(NodeFlags::mountPoint)) queue.push_back(c);
        if (n != tree->root() && tree->children(n).size() < 2000) folders.push_back(tree->path(n));
    }
    if (folders.size() < 301) {
        std::fprintf(stderr, "the tree has fewer than 301 folders\n");
        return 1;
    }

    Written written;
    const uint64_t before = tree->size(tree->root());
    const Steady::time_point writeAt = Steady::now();
    written.add(folders[0] + "/hv-live-bench-visible");
    const bool seen = waitUntil([&] { return tree->size(tree->root()) != before; }, 30'000);
    const double visibleS = std::chrono::duration<double>(Steady::now() - writeAt).count();

    for (size_t i = 1; i < 301; ++i)
        written.add(folders[i] + "/hv-live-bench-" + std::to_string(i));
    // Until every file counts: the first event of a quiet spell goes out at once and the rest a latency
    // later, and the batch timed is the last one applied.
    const uint64_t all = before + written.allocated();
    waitUntil([&] { return tree->size(tree->root()) == all && !updater->isApplying(); }, 60'000);
    const size_t batch = updater->lastBatch().size();

    std::printf("written_during_scan=%d during_scan_exact=%d during_scan_exact_s=%.3f first_walk_s=%.3f ",
                writtenDuring, exactDuring ? 1 : 0, duringExactS.value_or(-1), firstWalkS.value_or(-1));
    std::printf("folders_watched=%zu watch_limit=%d start_main_ms=%.2f watch_setup_s=%.2f visible=%d "
                "write_to_visible_s=%.3f batch_folders=%zu choose_main_ms=%.2f apply_main_ms=%.2f "
                "longest_step_ms=%.2f "
                "nodes=%u\n",
                count, limited ? 1 : 0, ms(startEnd - startBegin), setupS, seen ? 1 : 0, visibleS, batch,
                ms(updater->lastChooseTime()), ms(updater->lastApplyTime()), ms(updater->longestStep()),
                tree->descendantCount(tree->root()));
    model.setUpdatesLive(false);
    BackgroundPool::shared().waitForDone();
    return 0;
}
