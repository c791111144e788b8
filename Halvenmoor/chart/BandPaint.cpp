#include "chart/BandPaint.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Painted bands are at least this many device rows: thinner ones cost more in per-shape set-up than they
// save.
constexpr int minimumPaintRows = 48;
// Pictures smaller than this many pixels are copied by the caller alone.
constexpr qsizetype minimumParallelCopy = 256 * 1024;

// The hand-off between the caller and the pool threads goes through standard locks (not only Qt's queue), so
// ThreadSanitizer sees that the caller's writes come before the work and the work before the caller goes on.
// The locks are globals: a mutex with a constant initializer is never written before its first lock, so no
// thread's first lock races with its construction. The pool tasks carry nothing.
std::mutex g_caller; // one run at a time
std::mutex g_mutex;
std::condition_variable g_finished;

struct Run {
    const std::function<void(int)>* work = nullptr;
    int count = 0;
    int next = 0; // the next band to take
    int done = 0; // bands finished
};
Run g_run; // guarded by g_mutex

// Takes bands of the current run until none is left.
void takeBands() {
    for (;;) {
        const std::function<void(int)>* work = nullptr;
        int index = 0;
        {
            std::lock_guard lock(g_mutex);
            if (g_run.next >= g_run.count) return;
            index = g_run.next++;
            work = g_run.work;
        }
        (*work)(index);
        std::lock_guard lock(g_mutex);
        if (++g_run.done == g_run.count) g_finished.notify_all();
    }
}

// The pool's threads when the caller is not one of them, else 0.
int poolThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool || pool->contains(QThread::currentThread())) return 0;
    return pool->maxThreadCount();
}

// Runs work(0) ... work(count - 1) on pool threads, the caller too when `callerHelps`, and returns when all
// are done; on the caller alone when no pool thread can take them.
void runInBands(int count, bool callerHelps, const std::function<void(int)>& work) {
    const int threads = poolThreads();
    if (threads < 1 || count < 2) {
        for (int i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::lock_guard caller(g_caller);
    {
        std::lock_guard lock(g_mutex);
        g_run = Run{&work, count};
    }
    const int helpers = std::min(threads, count) - (callerHelps ? 1 : 0);
    for (int i = 0; i < helpers; ++i)
        QThreadPool::globalInstance()->start(takeBands);
    if (callerHelps) takeBands();
    std::unique_lock lock(g_mutex);
    g_finished.wait(lock, [] { return g_run.done == g_run.count; });
    g_run = Run{};
}

bool is32Bit(QImage::Format format) {
    // The three share one layout; for opaque pixels they hold the same bytes.
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

bool whole(double value) {
    return std::abs(value - std::round(value)) < 1e-6;
}

} // namespace

void paintInBands(QImage& image, const QColor& fill,
                  const std::function<void(QPainter& painter, const QRectF& band)>& draw) {
    if (image.isNull()) return;
    uchar* const bits = image.bits(); // detaches here, on the caller's thread
    const int width = image.width(), height = image.height();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const QImage::Format format = image.format();
    const qreal dpr = image.devicePixelRatio();
    const int bands = std::clamp(std::min(2 * poolThreads(), height / minimumPaintRows), 1, 64);
    runInBands(bands, false, [&](int index) {
        const int top = height * index / bands;
        const int bottom = height * (index + 1) / bands;
        QImage band(bits + top * bytesPerLine, width, bottom - top, bytesPerLine, format);
        band.setDevicePixelRatio(dpr);
        band.fill(fill);
        QPainter painter(&band);
        painter.setRenderHint(QPainter::Antialiasing);
        const double logicalTop = top / dpr;
        painter.translate(0, -logicalTop);
        draw(painter, QRectF(0, logicalTop, width / dpr, (bottom - top) / dpr));
    });
}

void drawOpaqueImage(QPainter& painter, QPoint at, const QImage& picture, const QRegion& part) {
    QPaintEngine* const engine = painter.paintEngine();
    QPaintDevice* const device =
        engine && engine->type() == QPaintEngine::Raster ? engine->paintDevice() : nullptr;
    const QTransform transform = painter.deviceTransform();
    const qreal dpr = picture.devicePixelRatio();
    const QPointF origin = transform.map(QPointF(at));
    if (!device || device->devType() != QInternal::Image || !is32Bit(picture.format()) ||
        painter.hasClipping() || painter.opacity() < 1 ||
        (painter.compositionMode() != QPainter::CompositionMode_SourceOver &&
         painter.compositionMode() != QPainter::CompositionMode_Source) ||
        transform.type() > QTransform::TxScale || std::abs(transform.m11() - dpr) > 1e-9 ||
        std::abs(transform.m22() - dpr) > 1e-9 || !whole(origin.x()) || !whole(origin.y())) {
        painter.drawImage(at, picture);
        return;
    }
    auto* const target = static_cast<QImage*>(device);
    if (!is32Bit(target->format())) {
        painter.drawImage(at, picture);
        return;
    }
    const QPoint topLeft(int(std::lround(origin.x())), int(std::lround(origin.y())));
    QRegion region = (part.isEmpty() ? QRegion(QRect(topLeft, picture.size())) : part.translated(topLeft)) &
                     QRect(topLeft, picture.size()) & target->rect();
    if (const QRegion system = engine->systemClip(); !system.isEmpty()) region &= system;
    if (region.isEmpty()) return;

    // Every row of every rectangle, numbered through; each band copies a run of them.
    std::vector<QRect> rects(region.begin(), region.end());
    std::vector<int> firstRow;
    int rows = 0;
    qsizetype pixels = 0;
    for (const QRect& r : rects) {
        firstRow.push_back(rows);
        rows += r.height();
        pixels += qsizetype(r.width()) * r.height();
    }
    // The painter's engine writes to this memory too; bits() would detach a shared image from it.
    uchar* const out = const_cast<uchar*>(target->constBits());
    const qsizetype outLine = target->bytesPerLine();
    const uchar* const in = picture.constBits();
    const qsizetype inLine = picture.bytesPerLine();
    const int bands = pixels < minimumParallelCopy ? 1 : std::clamp(rows / 64, 1, std::max(1, poolThreads()));
    runInBands(bands, true, [&](int index) {
        const int from = rows * index / bands, to = rows * (index + 1) / bands;
        for (size_t i = 0; i < rects.size(); ++i) {
            const QRect& r = rects[i];
            const int first = std::max(from, firstRow[i]), last = std::min(to, firstRow[i] + r.height());
            for (int row = first; row < last; ++row) {
                const int y = r.top() + row - firstRow[i];
                std::memcpy(out + y * outLine + r.left() * 4,
                            in + (y - topLeft.y()) * inLine + (r.left() - topLeft.x()) * 4,
                            size_t(r.width()) * 4);
            }
        }
    });
}
