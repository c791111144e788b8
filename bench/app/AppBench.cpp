// App-level scan and reopen benchmark: the real AppModel (no window) on the real engine.
//   AppBench engine TREE [N]     DiskScanner alone, with the options the app would use for TREE (N workers
//                                when given, else the count the app would choose); with HV_BENCH_WATCH set,
//                                each folder watched before its listing, as the app's scan with live updates
//   AppBench scan TREE STORE     AppModel::scan of TREE as a folder source until it is scanned; then waits
//                                for the save it starts (into STORE)
//   AppBench reopen TREE STORE   loadSavedScan of TREE's saved scan in STORE until it is scanned
// Prints "key=value" pairs on one line: seconds, the main thread's share, peak resident memory.
#include "delete/ObjectStamp.h"
#include "model/AppModel.h"
#include "model/LiveUpdater.h"
#include "model/ScanSettings.h"
#include "platform/BackgroundPool.h"
#include "platform/MemoryPreferences.h"
#include "platform/VolumeList.h"
#include "platform/linux/ProcAccessProbe.h"
#include "platform/linux/ProcessEnvironment.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/SystemClock.h"
#include "report/ReportModelFactory.h"
#include "scan/DiskScanner.h"
#include "volumes/VolumeCatalog.h"
#include "watch/FileWatcher.h"

#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/resource.h>

using namespace hv;
using Steady = std::chrono::steady_clock;

namespace {

double secondsBetween(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// No mounted volumes: the benchmark's tree is a folder source.
class NoVolumes final : public VolumeList {
public:
    std::vector<VolumeInfo> mountedVolumes() override { return {}; }
};

ModelServices services(const std::string& store, const std::string& favourite) {
    ModelServices s;
    s.preferences = std::make_shared<MemoryPreferences>();
    if (!favourite.empty())
        s.preferences->setValue(QStringLiteral("favoriteFolders"),
                                QStringList{QString::fromStdString(favourite)});
    s.environment = std::make_shared<ProcessEnvironment>();
    s.clock = std::make_shared<SystemClock>();
    s.scheduler = std::make_shared<QtScheduler>();
    s.volumes = std::make_shared<NoVolumes>();
    s.accessProbe = std::make_shared<ProcAccessProbe>();
    s.reports = std::make_shared<ReportModelFactory>();
    s.store = ScanStore(store, 0);
    s.watchActivation = false;
    return s;
}

/// Times from `start` until the source is scanned: when its state turns scanned, and when the main thread is
/// free again after the step that did it (which began at the first signal of that step, `firstSignal`).
struct Watch {
    Steady::time_point start = Steady::now();
    Steady::time_point stepStart{};
    Steady::time_point scanned{};
    Steady::time_point settled{};
};

void watch(const std::shared_ptr<Source>& source, Watch& w, void (Source::*firstSignal)()) {
    QObject::connect(source.get(), firstSignal, [&w] {
        if (w.stepStart == Steady::time_point{}) w.stepStart = Steady::now();
    });
    QObject::connect(source.get(), &Source::stateChanged, [&w, source] {
        if (!source->state().is(Source::State::Case::scanned)) return;
        w.scanned = Steady::now();
        QTimer::singleShot(0, [&w] {
            w.settled = Steady::now();
            QCoreApplication::quit();
        });
    });
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: AppBench engine TREE [WORKERS] | scan TREE STORE | reopen TREE STORE\n");
        return 64;
    }
    const std::string mode = argv[1];
    const std::string root = DiskScanner::standardizedPath(std::filesystem::absolute(argv[2]).string());
    if (mode == "engine") {
        const std::optional<VolumeInfo> volume = VolumeCatalog::volume(root);
        const int workers = argc > 3 ? std::atoi(argv[3])
                            : volume ? volume->recommendedWorkerCount()
                                     : ScanOptions::defaultWorkerCount();
        // With live updates on, the tree is followed once scanned, from the scan's start, as the app does.
        const bool live = std::getenv("HV_BENCH_WATCH") != nullptr;
        const auto start = Steady::now();
        const std::chrono::system_clock::time_point divide = ObjectStamp::birthDivide();
        auto tree = DiskScanner(root, scanSettings(root, workers, {})).run();
        std::optional<FileWatcher> watcher;
        if (live) watcher.emplace(root, LiveUpdater::watcherLatency, [](std::vector<FileWatcher::Change>) {});
        if (watcher) watcher->start(divide);
        const double seconds = secondsBetween(start, Steady::now());
        std::printf("nodes=%llu scan_s=%.3f workers=%d peak_rss_kib=%ld\n",
                    (unsigned long long)tree->descendantCount(tree->root()) + 1, seconds, workers,
                    peakRssKiB());
        return 0;
    }
    if (argc != 4) return 64;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::string store = argv[3];

    if (mode == "scan") {
        AppModel model(services(store, {}));
        const long baseKiB = peakRssKiB();
        Watch w;
        model.addFolder(root); // a new folder source, scanned at once
        const std::shared_ptr<Source> source = model.source(root);
        watch(source, w, &Source::progressChanged);
        app.exec();
        const long scannedKiB = peakRssKiB();
        const FileTree& tree = *source->state().tree();
        bool saved = false;
        model.waitForSave(root, [&] {
            saved = true;
            QCoreApplication::quit();
        });
        if (!saved) app.exec();
        std::printf("nodes=%llu scan_s=%.3f settled_s=%.3f main_after_scan_ms=%.1f peak_rss_kib=%ld "
                    "base_rss_kib=%ld peak_after_save_kib=%ld saved=%d\n",
                    (unsigned long long)tree.descendantCount(tree.root()) + 1,
                    secondsBetween(w.start, w.scanned), secondsBetween(w.start, w.settled),
                    1000 * secondsBetween(w.stepStart, w.settled), scannedKiB, baseKiB, peakRssKiB(),
                    source->savedInfo() ? 1 : 0);
        return 0;
    }
    if (mode == "reopen") {
        AppModel model(services(store, root)); // the favourite folder is listed with its saved scan
        const std::shared_ptr<Source> source = model.source(root);
        if (!source || !source->savedInfo()) {
            std::fprintf(stderr, "AppBench: no saved scan of %s in %s\n", root.c_str(), store.c_str());
            return 1;
        }
        const long baseKiB = peakRssKiB();
        Watch w;
        watch(source, w, &Source::accountingChanged);
        const auto callStart = Steady::now();
        model.loadSavedScan(source);
        const double callMs = 1000 * secondsBetween(callStart, Steady::now());
        app.exec();
        const FileTree& tree = *source->state().tree();
        const double mainMs = callMs + 1000 * secondsBetween(w.stepStart, w.settled);
        std::printf("nodes=%llu reopen_s=%.3f main_ms=%.1f peak_rss_kib=%ld base_rss_kib=%ld\n",
                    (unsigned long long)tree.descendantCount(tree.root()) + 1,
                    secondsBetween(w.start, w.settled), mainMs, peakRssKiB(), baseKiB);
        return 0;
    }
    std::fprintf(stderr, "AppBench: unknown mode %s\n", mode.c_str());
    return 64;
}
