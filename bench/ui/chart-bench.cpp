// The sunburst chart's frames on a scanned tree, offscreen at 1400 x 900 and device pixel ratio 1 and 2, for
// the layout at the root and at a folder 8 levels down: a still frame from the cache, a full frame without
// it, a blossom frame and a zoom frame (both half-way), and one hover hit test. Medians of many runs; exits
// non-zero when a median misses its budget (full and transition frames 8 ms at ratio 1 and 16 ms at ratio 2,
// cached frame 1 ms, hit test 50 µs).
//
// usage: chart-bench DIR [runs]
#include "BenchTree.h"
#include "chart/ChartGeometry.h"
#include "chart/SunburstView.h"
#include "kit/AppStyle.h"
#include "look/Appearance.h"
#include "look/Theme.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "scan/DiskScanner.h"

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace hv;
using namespace std::chrono_literals;

namespace {

// Time moves only when the benchmark says so, and the chart's delayed calls run when it passes them.
class BenchClock final : public Clock, public Scheduler {
public:
    [[nodiscard]] std::chrono::system_clock::time_point wallNow() const override { return {}; }
    [[nodiscard]] BootClock::time_point monotonicNow() const override { return BootClock::time_point(m_now); }
    [[nodiscard]] ScheduledTask schedule(std::chrono::milliseconds delay, std::function<void()> fn) override {
        ScheduledTask task = ScheduledTask::pending();
        m_pending.push_back({m_now + delay, task, std::move(fn)});
        return task;
    }
    void advance(std::chrono::nanoseconds by) {
        m_now += by;
        std::vector<Pending> due;
        std::erase_if(m_pending, [&](Pending& p) {
            if (p.due > m_now) return false;
            due.push_back(std::move(p));
            return true;
        });
        for (Pending& p : due)
            p.task.fire(p.fn);
    }

private:
    struct Pending {
        std::chrono::nanoseconds due;
        ScheduledTask task;
        std::function<void()> fn;
    };
    std::chrono::nanoseconds m_now{1000s};
    std::vector<Pending> m_pending;
};

double cpuMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

// Medians of the wall time, of the main thread's CPU time and of all threads' CPU time. The chart paints on
// the threads of Qt's pool and waits, so on a busy machine the wall time also counts waiting for a free
// core; the CPU time of all threads is the work done, whatever else runs.
struct Timing {
    double wall;
    double cpu;
    double all;
};

template <typename F>
Timing timeMs(int runs, F&& body) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> wall, cpu, all;
    for (int i = 0; i < runs + 2; ++i) {
        const double cpuStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const double allStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const auto start = Clock::now();
        body();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (i >= 2) {
            wall.push_back(ms);
            cpu.push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
            all.push_back(cpuMs(CLOCK_PROCESS_CPUTIME_ID) - allStart);
        }
    }
    return {bench::median(std::move(wall)), bench::median(std::move(cpu)), bench::median(std::move(all))};
}

int g_misses = 0;

void report(const char* what, Timing t, double budget, const char* unit) {
    const bool ok = t.wall <= budget;
    if (!ok) ++g_misses;
    std::printf("  %-20s %8.3f %s wall, %7.3f main thread, %7.3f all threads (budget %g %s)%s\n", what,
                t.wall, unit, t.cpu, t.all, budget, unit, ok ? "" : "  MISSES");
}

SunburstLayout::Options chartOptions(const FileTree& tree, NodeRef focus) {
    SunburstLayout::Options o{.maxDepth = SunburstLayout::chartMaxDepth,
                              .minAngle = SunburstLayout::chartMinAngle};
    if (focus == tree.root())
        o.hiddenBytes = tree.size(focus) / 4;
    else
        o.hueRange = SunburstLayout::zoomedHueRange;
    return o;
}

void measure(const char* name, const std::shared_ptr<const FileTree>& tree, NodeRef focus, int dpr,
             int runs) {
    const NodeRef parent = tree->parent(focus).value_or(focus);
    const SunburstLayout layout(*tree, focus, chartOptions(*tree, focus));
    // The zoom goes from the focus into its biggest child folder (or out to its parent at the tree's root).
    NodeRef zoomTo = parent;
    for (const NodeRef child : tree->children(focus))
        if (tree->isDirectory(child)) {
            zoomTo = child;
            break;
        }
    const SunburstLayout zoomed(*tree, zoomTo, chartOptions(*tree, zoomTo));
    size_t segments = 0;
    for (const auto& ring : layout.rings())
        segments += ring.size();
    std::printf("%s, ratio %d: %zu segments in %d rings\n", name, dpr, segments, layout.maxDepth());

    BenchClock clock;
    SunburstView view(clock, clock);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(1400, 900);
    view.setBackdrop(Theme::background); // as the report page shows it
    view.setTree(tree);
    view.setLayout(layout, 1);
    view.setCenter(ByteSize::parts(tree->size(focus), 1000), QStringLiteral("of 2 TB"));
    QImage image(QSize(1400, 900) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // The chart's own painting: in the app its parent paints the page background under it.
    const auto frame = [&] { view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren); };

    view.show();
    clock.advance(2s); // the opening blossom is over
    frame();
    report("cached still frame", timeMs(runs, frame), 1, "ms");
    report("full frame",
           timeMs(runs,
                  [&] {
                      view.dropCache();
                      frame();
                  }),
           dpr == 1 ? 8 : 16, "ms");

    // A pulsing segment repaints only its own area over the cached picture.
    const hv::SunburstSegment& pulsing =
        layout.rings().at(std::min<size_t>(1, layout.rings().size() - 1)).front();
    view.setHighlighted(pulsing.key);
    clock.advance(200ms);
    const QRect pulseArea =
        SunburstPainter::segmentBounds(
            pulsing, {QPointF(700, 450), ChartGeometry::chartScale(QSizeF(1400, 900)), true})
            .toAlignedRect();
    report(
        "pulse frame",
        timeMs(runs,
               [&] { view.render(&image, pulseArea.topLeft(), QRegion(pulseArea), QWidget::DrawChildren); }),
        1, "ms");
    view.setHighlighted(std::nullopt);
    clock.advance(1s);

    view.hide();
    view.show();
    clock.advance(300ms + 450ms); // half-way through the blossom
    report("blossom frame", timeMs(runs, frame), dpr == 1 ? 8 : 16, "ms");
    clock.advance(2s);

    view.setLayout(zoomed, 2);
    clock.advance(250ms); // half-way through the zoom
    report("zoom frame", timeMs(runs, frame), dpr == 1 ? 8 : 16, "ms");
    clock.advance(2s);

    // Hit tests at points spread over the whole chart.
    std::vector<QPointF> points;
    for (int i = 0; i < 1000; ++i)
        points.emplace_back(700 + 430 * std::cos(i * 2.4) * (i % 97) / 97.0,
                            450 + 430 * std::sin(i * 2.4) * (i % 89) / 89.0);
    size_t hits = 0;
    const Timing all = timeMs(runs, [&] {
        for (const QPointF& p : points)
            hits += view.segmentAt(p).has_value();
    });
    const double perPoint = 1000 / double(points.size());
    report("hit test", {all.wall * perPoint, all.cpu * perPoint, all.all * perPoint}, 50, "µs");
    if (hits == 0) std::printf("  (no hits?)\n");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Appearance appearance;
    AppStyle::install(appearance);
    if (argc < 2) {
        std::fprintf(stderr, "usage: chart-bench DIR [runs]\n");
        return 64;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 41;
    std::shared_ptr<const FileTree> tree;
    try {
        tree = DiskScanner(argv[1], ScanOptions()).run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chart-bench: %s\n", e.what());
        return 1;
    }
    std::printf("tree: %u items\n", tree->descendantCount(tree->root()));
    const NodeRef deep = bench::deepFolder(*tree, 8).ref;
    for (const int dpr : {1, 2}) {
        measure("root", tree, tree->root(), dpr, runs);
        measure("depth 8", tree, deep, dpr, runs);
    }
    std::printf("chart frames %s their budgets\n", g_misses == 0 ? "meet" : "MISS");
    return g_misses == 0 ? 0 : 1;
}
