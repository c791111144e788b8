// One frame of a source tile's scanning ring, the way the app draws it while a scan runs: the shared frame
// ticker fires, the ring asks for a repaint and the window's backing store paints it. Measures, per frame,
// the main thread's CPU time and the wake-ups of Qt's shared painting threads (the raster engine hands large
// fills to them), for a folder (full band) and for a volume whose progress moves. Both are what a running
// scan's workers compete with; the figures are counts and CPU time, so a busy machine changes them little.
#include "kit/AppStyle.h"
#include "look/Appearance.h"
#include "look/FrameTicker.h"
#include "model/Source.h"
#include "platform/ThemeIconProvider.h"
#include "sources/UsageRing.h"
#include "volumes/VolumeInfo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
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

// Voluntary context switches of the process's threads named "Thread (pooled)": each is one wake-up of a
// shared painting thread.
long pooledSwitches() {
    long total = 0;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("Thread (pooled)")) continue;
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:")) total += line.mid(24).trimmed().toLong();
    }
    return total;
}

struct Figures {
    double medianMs;
    double p95Ms;
    double wakeupsPerFrame;
};

Figures measure(const std::shared_ptr<hv::Source>& source, double& now, bool movingProgress) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* ring = new hv::UsageRing(source);
    column->addWidget(ring);
    column->setSizeConstraint(QLayout::SetNoConstraint); // the offscreen platform takes no size hints
    window.resize(window.sizeHint());
    window.show();
    source->setState(hv::Source::State::scanning());
    QCoreApplication::processEvents();

    constexpr int kWarmup = 60;
    constexpr int kFrames = 600;
    std::vector<double> times;
    times.reserve(kFrames);
    long wakeups = 0;
    for (int frame = 0; frame < kWarmup + kFrames; ++frame) {
        now += 1.0 / 60;
        // A volume's progress as the poller reports it, every sixth frame (100 ms).
        if (movingProgress && frame % 6 == 0) source->setProgress(0.1 + 0.8 * frame / (kWarmup + kFrames));
        const long switchesBefore = pooledSwitches();
        const double start = threadSeconds();
        FrameTicker::shared().tick();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const double spent = threadSeconds() - start;
        if (frame >= kWarmup) {
            times.push_back(spent * 1e3);
            wakeups += pooledSwitches() - switchesBefore;
        }
    }
    source->setState(hv::Source::State::idle());
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 95 / 100], double(wakeups) / kFrames};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Appearance appearance;
    AppStyle::install(appearance);

    double now = 1000;
    FrameTicker::shared().setClock([&now] { return now; });
    hv::ThemeIconProvider icons;

    const Figures folder = measure(hv::Source::forFolder("/srv/data", icons), now, false);
    hv::VolumeInfo volume;
    volume.path = "/media/disk";
    volume.name = "Disk";
    volume.totalCapacity = 1'000'000'000'000;
    volume.availableCapacity = 400'000'000'000;
    const Figures moving = measure(hv::Source::forVolume(volume, icons), now, true);
    std::printf(
        "scanning ring, per frame: folder (full band) median %.3f ms p95 %.3f ms main-thread CPU, %.2f "
        "painting-thread wake-ups; volume (moving progress) median %.3f ms p95 %.3f ms, %.2f wake-ups\n",
        folder.medianMs, folder.p95Ms, folder.wakeupsPerFrame, moving.medianMs, moving.p95Ms,
        moving.wakeupsPerFrame);
    return 0;
}
