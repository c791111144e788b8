/*
 * Renders and caches stripe tiles for the scanning band and hands each out as a texture brush. A
 * tile is keyed by phase step, height, colour and device pixel ratio; the phase is quantised so
 * that nearby phases share one image. The stripe polygons come from BarGeometry::stripes, and the
 * brush is scaled back from device pixels to logical ones.
 */
#include "look/StripeTile.h"

#include "look/BarGeometry.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <cmath>

namespace StripeTile {

QBrush brush(double phase, double height, const QColor& color, qreal dpr) {
    using namespace BarGeometry;
    // Zero, negative or NaN ratios read as 1.
    if (!(dpr > 0)) dpr = 1;
    // Enough periods that the tile is a whole number of device pixels wide (1 for ratios 1 and 2).
    int periods = 1;
    // Gives up after 8 periods, even when the width is still fractional.
    while (periods < 8 &&
           std::abs(periods * kStripePitch * dpr - std::round(periods * kStripePitch * dpr)) > 1e-6)
        ++periods;
    const int steps = int(std::lround(kStripePitch * dpr * 4)); // quarter device pixels per period
    const double p =
        std::isnan(phase) ? 0 : std::fmod(std::fmod(phase, kStripePitch) + kStripePitch, kStripePitch);
    // The modulo sends a phase that rounds up to a full period back to step 0.
    const int step = int(std::lround(p / kStripePitch * steps)) % steps;
    // The quantised phase is the one drawn, so the image matches the step in its key.
    const double quantised = double(step) * kStripePitch / steps;

    static QCache<QString, QImage> cache(4 << 20);
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(step).arg(height).arg(color.rgba(), 0, 16).arg(dpr);
    const QImage* tile = cache.object(key);
    if (!tile) {
        const QSize pixels(int(std::lround(periods * kStripePitch * dpr)),
                           std::max(1, int(std::ceil(height * dpr))));
        auto* img = new QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        img->fill(Qt::transparent);
        QPainter painter(img);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(dpr, dpr);
        const double w = periods * kStripePitch;
        QColor ground = color;
        // The ground is the same colour at 55 % of its own opacity.
        ground.setAlphaF(color.alphaF() * 0.55f);
        painter.fillRect(QRectF(0, 0, w, height), ground);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // One period further on each side, so that stripes cut by the tile's edge continue across it.
        const std::vector<QPolygonF> quads = stripes(w + kStripePitch, height, quantised);
        for (const QPolygonF& quad : quads)
            painter.drawPolygon(quad);
        // Copies shifted one tile width to each side, so stripes cut by an edge reappear at the
        // opposite edge and the tiling has no seam.
        for (QPolygonF quad : quads) {
            quad.translate(w, 0);
            painter.drawPolygon(quad);
            quad.translate(-2 * w, 0);
            painter.drawPolygon(quad);
        }
        painter.end();
        tile = img;
        // The cost is the image's bytes, counted against the 4 MB limit.
        cache.insert(key, img, qsizetype(img->sizeInBytes()));
    }
    QBrush brush(*tile);
    // The tile holds device pixels; scaling by 1 / dpr makes one texel cover one device pixel in
    // logical coordinates.
    brush.setTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    return brush;
}

} // namespace StripeTile
