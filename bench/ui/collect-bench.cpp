// Filling the Waste bin one file at a time, the way a person drags items in: the real app model scans DIR as
// a folder source (scans remembered, in a temporary store), and each collect on its report runs with the bin
// panel on screen (offscreen, list unfolded) and its posted work (layout, repaint, the saved description's
// update coming back) done before the next. Measures the main thread's CPU time per item over the first,
// middle and last thousand of ITEMS files, and says whether the last thousand average more than 1 ms each:
// one more item must not cost in proportion to the bin. Exits non-zero only when it could not measure.
//
// usage: collect-bench DIR [items]   (DIR must hold at least ITEMS files; default 10,000)
#include "kit/AppStyle.h"
#include "look/Appearance.h"
#include "model/AppModel.h"
#include "platform/MemoryPreferences.h"
#include "platform/VolumeList.h"
#include "platform/linux/ProcAccessProbe.h"
#include "platform/linux/ProcessEnvironment.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/SystemClock.h"
#include "report/ReportModel.h"
#include "report/ReportModelFactory.h"
#include "report/ui/CollectorView.h"
#include "scan/DiskScanner.h"
#include "tree/FileTree.h"

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <numeric>
#include <vector>

using namespace hv;

namespace {

/// No mounted volumes: the benchmark's tree is a folder source.
class NoVolumes final : public VolumeList {
public:
    std::vector<VolumeInfo> mountedVolumes() override { return {}; }
};

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Files in pre-order, so that consecutive items sit in different folders as a person would pick them.
void filesBelow(const FileTree& tree, NodeRef folder, std::vector<NodeRef>& out, size_t wanted) {
    for (NodeRef c : tree.children(folder)) {
        if (out.size() >= wanted) return;
        if (tree.isDirectory(c))
            filesBelow(tree, c, out, wanted);
        else
            out.push_back(c);
    }
}

double meanOf(const std::vector<double>& times, size_t from, size_t to) {
    return std::accumulate(times.begin() + long(from), times.begin() + long(to), 0.0) / double(to - from);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: collect-bench DIR [items]\n");
        return 64;
    }
    const size_t items = argc > 2 ? size_t(std::max(3000, std::atoi(argv[2]))) : 10'000;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HV_COLLECTOR_EXPANDED", "1");
    QApplication app(argc, argv);
    Appearance appearance;
    AppStyle::install(appearance);

    const QTemporaryDir store;
    ModelServices services;
    services.preferences = std::make_shared<MemoryPreferences>();
    services.environment = std::make_shared<ProcessEnvironment>();
    services.clock = std::make_shared<SystemClock>();
    services.scheduler = std::make_shared<QtScheduler>();
    services.volumes = std::make_shared<NoVolumes>();
    services.accessProbe = std::make_shared<ProcAccessProbe>();
    services.reports = std::make_shared<ReportModelFactory>();
    services.store = ScanStore(store.path().toStdString(), 0);
    services.watchActivation = false;
    AppModel appModel(std::move(services));
    appModel.setUpdatesLive(false);
    const std::string root = DiskScanner::standardizedPath(std::filesystem::absolute(argv[1]).string());
    appModel.addFolder(root);
    const std::shared_ptr<Source> source = appModel.source(root);
    while (source && !source->state().is(Source::State::Case::scanned) &&
           !source->state().is(Source::State::Case::failed))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const auto model =
        source ? std::dynamic_pointer_cast<ReportModel>(appModel.reportModel(source)) : nullptr;
    if (!model) {
        std::fprintf(stderr, "collect-bench: could not scan %s\n", root.c_str());
        return 1;
    }
    const FileTree& tree = model->tree();
    std::vector<NodeRef> files;
    filesBelow(tree, tree.root(), files, items);
    if (files.size() < items) {
        std::fprintf(stderr, "collect-bench: %zu files in %s, %zu wanted\n", files.size(), argv[1], items);
        return 1;
    }
    CollectorView panel(*model, nullptr, nullptr);
    panel.resize(320, 400);
    panel.show();
    QCoreApplication::processEvents();

    std::vector<double> times;
    times.reserve(items);
    for (const NodeRef file : files) {
        const double start = threadSeconds();
        model->collect(file);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        times.push_back((threadSeconds() - start) * 1e3);
    }
    // The bin's description is written a moment after the collects; the quit's save writes it at once.
    bool savedAll = false;
    appModel.saveBeforeQuit(std::chrono::seconds(60), [&](bool) { savedAll = true; });
    while (!savedAll)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const std::optional<SavedScanInfo> saved = source->savedInfo();
    if (model->collected().size() != items || !saved || saved->collectedPaths.size() != items) {
        std::fprintf(stderr, "collect-bench: the bin holds %zu items, its description %zu, %zu collected\n",
                     model->collected().size(), saved ? saved->collectedPaths.size() : 0, items);
        return 1;
    }
    const double first = meanOf(times, 0, 1000);
    const double middle = meanOf(times, items / 2 - 500, items / 2 + 500);
    const double last = meanOf(times, items - 1000, items);
    constexpr double budgetMs = 1.0;
    std::printf("collect one file, main-thread CPU per item: items 1-1000 %.3f ms, around %zu %.3f ms, "
                "last 1000 of %zu %.3f ms (budget %.1f ms): %s\n",
                first, items / 2, middle, items, last, budgetMs, last <= budgetMs ? "ok" : "OVER BUDGET");
    return 0;
}
