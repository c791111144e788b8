// One frame of 20 visible scanning bars at device pixel ratio 2, the way the app draws it: the shared frame
// ticker fires, every bar asks for a repaint, and the window's backing store paints them. Measures the main
// thread's CPU time per frame (median and 95th percentile over many frames, the stripe phase moving as on
// screen) and fails when the median exceeds the budget of 2 ms.
#include "kit/AppStyle.h"
#include "kit/ScanningBar.h"
#include "look/Appearance.h"
#include "look/FrameTicker.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Counts the bars' paint events, to be sure that every measured frame painted all of them.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    Appearance appearance;
    AppStyle::install(appearance);

    double now = 1000;
    FrameTicker& ticker = FrameTicker::shared();
    ticker.setClock([&now] { return now; });

    constexpr int kBars = 20;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setSpacing(24);
    PaintCounter counter;
    for (int i = 0; i < kBars; ++i) {
        // A sources-page row's bar: about 360 px wide; some with a progress figure, most without.
        auto* bar = new ScanningBar(i % 4 == 0 ? std::optional<double>(0.25 + i * 0.03) : std::nullopt);
        bar->setFixedWidth(360);
        bar->installEventFilter(&counter);
        column->addWidget(bar);
    }
    column->setSizeConstraint(QLayout::SetNoConstraint); // the offscreen platform takes no size hints
    window.resize(window.sizeHint());
    window.show();
    QCoreApplication::processEvents();
    if (window.devicePixelRatioF() != 2) {
        std::fprintf(stderr, "scanning-bars-bench: expected ratio 2, got %g\n", window.devicePixelRatioF());
        return 1;
    }

    constexpr int kWarmup = 100; // every stripe phase once, so the tile cache is as it is after a second
    constexpr int kFrames = 600;
    std::vector<double> times;
    times.reserve(kFrames);
    for (int frame = 0; frame < kWarmup + kFrames; ++frame) {
        now += 1.0 / 60;
        counter.paints = 0;
        const double start = threadSeconds();
        ticker.tick();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const double spent = threadSeconds() - start;
        if (counter.paints < kBars) {
            std::fprintf(stderr, "scanning-bars-bench: frame %d painted %d bars of %d\n", frame,
                         counter.paints, kBars);
            return 1;
        }
        if (frame >= kWarmup) times.push_back(spent * 1e3);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double p95 = times[times.size() * 95 / 100];
    constexpr double kBudgetMs = 2.0;
    std::printf(
        "scanning bars: %d bars at ratio 2, %d frames: median %.3f ms, p95 %.3f ms, max %.3f ms main-thread "
        "CPU per frame (budget %.1f ms): %s\n",
        kBars, kFrames, median, p95, times.back(), kBudgetMs, median <= kBudgetMs ? "ok" : "OVER BUDGET");
    return median <= kBudgetMs ? 0 : 1;
}
