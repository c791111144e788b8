#include "look/Shadow.h"

#include "look/ContinuousRect.h"

#include <QCache>
#include <QImage>
#include <QPaintDevice>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

int g_imagesMade = 0;

// Three box blurs approximate a Gaussian of the given sigma (in device pixels) on an alpha image, in place.
void boxBlur(std::vector<uchar>& image, int w, int h, double sigma) {
    if (sigma <= 0) return;
    // Box widths for three passes (the standard approximation).
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double mIdeal = (12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4.0 * lower - 4);
    const int m = int(std::lround(mIdeal));
    std::vector<int> line(size_t(std::max(w, h)));
    std::vector<int> out(line.size());
    auto pass = [&](int count, int stride, uchar* base, int radius) {
        const int window = 2 * radius + 1;
        for (int i = 0; i < count; ++i)
            line[size_t(i)] = base[i * stride];
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < count) ? line[size_t(i)] : 0;
        for (int i = 0; i < count; ++i) {
            out[size_t(i)] = (sum + window / 2) / window;
            const int add = i + radius + 1;
            const int drop = i - radius;
            if (add < count) sum += line[size_t(add)];
            if (drop >= 0) sum -= line[size_t(drop)];
        }
        for (int i = 0; i < count; ++i)
            base[i * stride] = uchar(out[size_t(i)]);
    };
    for (int k = 0; k < 3; ++k) {
        const int radius = ((k < m ? lower : upper) - 1) / 2;
        if (radius <= 0) continue;
        for (int y = 0; y < h; ++y)
            pass(w, 1, image.data() + size_t(y) * size_t(w), radius);
        for (int x = 0; x < w; ++x)
            pass(h, w, image.data() + x, radius);
    }
}

struct NineSlice {
    QImage image;   // premultiplied ARGB in the shadow's colour, device pixels
    int corner = 0; // device pixels of each corner slice (the image is 2 * corner + 1 square); 0: exact size
};

} // namespace

QMarginsF Shadow::extent() const {
    const qreal spread = blur; // two sigmas: beyond, the shadow is under 1 % of its colour
    return {std::max(0.0, spread - dx), std::max(0.0, spread - dy), std::max(0.0, spread + dx),
            std::max(0.0, spread + dy)};
}

int Shadow::imagesMade() {
    return g_imagesMade;
}

void Shadow::paint(QPainter& painter, const QRectF& shape, qreal radius) const {
    const QColor colour = color.toQColor();
    if (colour.alpha() == 0 || shape.isEmpty()) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal r =
        std::clamp(std::isnan(radius) ? 0.0 : radius, 0.0, std::min(shape.width(), shape.height()) / 2);
    const qreal spread = blur;
    // The corner slice holds the curved part of the shape plus the blur on both sides of its edge.
    const qreal cornerLogical = std::ceil(1.6 * r + 2 * spread + 1);

    // Small shapes (pills, bars) get an image of their exact size; large ones (cards) a nine-slice image
    // whose corners are exact and whose middle stretches, so resizing a card never blurs again.
    const bool nine = shape.width() >= 2 * cornerLogical && shape.height() >= 2 * cornerLogical;
    static QCache<QString, NineSlice> cache(64 << 20); // cost = bytes
    const QSizeF sourceShape =
        nine ? QSizeF(2 * cornerLogical - 2 * spread + 1 / dpr, 2 * cornerLogical - 2 * spread + 1 / dpr)
             : shape.size();
    const QString key = QStringLiteral("%1/%2/%3/%4/%5x%6")
                            .arg(r)
                            .arg(blur)
                            .arg(colour.rgba())
                            .arg(dpr)
                            .arg(sourceShape.width())
                            .arg(sourceShape.height());
    NineSlice* slice = cache.object(key);
    if (!slice) {
        auto made = std::make_unique<NineSlice>();
        made->corner = nine ? int(std::lround(cornerLogical * dpr)) : 0;
        const QSize pixels(int(std::ceil((sourceShape.width() + 2 * spread) * dpr)),
                           int(std::ceil((sourceShape.height() + 2 * spread) * dpr)));
        // The silhouette is painted in the raster engine's own format and everything after is done by hand:
        // other formats make QPainter convert images, which Qt does on its worker threads.
        QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            QPainter p(&shape);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(dpr, dpr);
            p.fillPath(ContinuousRect::path(QRectF(QPointF(spread, spread), sourceShape), r), Qt::black);
        }
        const int w = pixels.width();
        const int h = pixels.height();
        std::vector<uchar> mask(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
            for (int x = 0; x < w; ++x)
                mask[size_t(y) * size_t(w) + size_t(x)] = uchar(qAlpha(in[x]));
        }
        boxBlur(mask, w, h, blur / 2 * dpr);
        QImage tinted(pixels, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y) {
            const uchar* in = mask.data() + size_t(y) * size_t(w);
            auto* out = reinterpret_cast<QRgb*>(tinted.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int a = in[x] * colour.alpha() / 255;
                out[x] = qRgba(colour.red() * a / 255, colour.green() * a / 255, colour.blue() * a / 255, a);
            }
        }
        made->image = std::move(tinted);
        slice = made.get();
        ++g_imagesMade;
        const qsizetype cost = made->image.sizeInBytes();
        cache.insert(key, made.release(), cost);
    }

    const QRectF outer = shape.translated(dx, dy).adjusted(-spread, -spread, spread, spread);
    if (!nine) {
        painter.drawImage(outer, slice->image);
        return;
    }
    // Lay the nine slices around the shape moved by the offset; the middle stretches.
    const qreal c = slice->corner / dpr;
    const qreal cw = std::min(c, outer.width() / 2);
    const qreal ch = std::min(c, outer.height() / 2);
    const int cd = slice->corner;
    const qreal xs[4] = {outer.left(), outer.left() + cw, outer.right() - cw, outer.right()};
    const qreal ys[4] = {outer.top(), outer.top() + ch, outer.bottom() - ch, outer.bottom()};
    const qreal cwd = cw * dpr;
    const qreal chd = ch * dpr;
    const qreal sxs[4] = {0, cwd, cd + 1 + (cd - cwd), qreal(2 * cd + 1)};
    const qreal sys[4] = {0, chd, cd + 1 + (cd - chd), qreal(2 * cd + 1)};
    const qreal sxMid[2] = {qreal(cd), qreal(cd + 1)};
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF target(QPointF(xs[col], ys[row]), QPointF(xs[col + 1], ys[row + 1]));
            if (target.width() <= 0 || target.height() <= 0) continue;
            const qreal sx0 = col == 1 ? sxMid[0] : sxs[col];
            const qreal sx1 = col == 1 ? sxMid[1] : sxs[col + 1];
            const qreal sy0 = row == 1 ? sxMid[0] : sys[row];
            const qreal sy1 = row == 1 ? sxMid[1] : sys[row + 1];
            painter.drawImage(target, slice->image, QRectF(QPointF(sx0, sy0), QPointF(sx1, sy1)));
        }
    }
    painter.restore();
}
