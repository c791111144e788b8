// Live-update benchmark: the real AppModel (no window) scans TREE as a folder source with live updates on
// (real inotify watcher, real clock and scheduler), then
//   - times the main thread's part of starting live updates and how long the watcher's setup runs beside it;
//   - writes one file and times until the shown tree's totals include it (write to visible);
//   - writes one file into each of 300 other folders and times the main thread's choice and apply of that
//     batch.
// Every file it writes is removed again, so the cached tree stays as generated.
//   LiveBench TREE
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
#include "tree/FileTree.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <string>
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
    void add(const std::string& path) {
        std::ofstream(path) << std::string(4096, 'l');
        paths.push_back(path);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: LiveBench TREE\n");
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

    model.addFolder(root);
    const std::shared_ptr<Source> source = model.source(root);
    if (!source || !waitUntil([&] { return source->state().is(Source::State::Case::scanned); }, 600'000)) {
        std::fprintf(stderr, "scan did not finish\n");
        return 1;
    }
    const std::shared_ptr<FileTree> tree = source->state().tree();
    (void)model.reportModel(source);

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
            return Steady::now() - lastGrowth > std::chrono::milliseconds(1000);
        },
        600'000);
    const double setupS = std::chrono::duration<double>(lastGrowth - startBegin).count();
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

    const uint64_t applied = updater->appliedBatches();
    for (size_t i = 1; i < 301; ++i)
        written.add(folders[i] + "/hv-live-bench-" + std::to_string(i));
    waitUntil([&] { return updater->appliedBatches() > applied && !updater->isApplying(); }, 60'000);
    // Events split over two batches are possible: wait for the rest.
    waitUntil([&] { return updater->pending().empty() && !updater->isApplying(); }, 10'000);
    const size_t batch = updater->lastBatch().size();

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
