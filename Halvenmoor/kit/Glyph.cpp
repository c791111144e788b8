/*
 * Turns a Glyph into a tinted raster image and draws it on whole device pixels. `image` loads the
 * symbol's SVG from the resources, puts the requested stroke width into its text, renders it into
 * an image of the device pixel size, recolours every drawn pixel with one colour, and caches the
 * result by all of its arguments. `paint` picks the device pixel ratio from the painter, asks
 * `image` for the picture and snaps its corner to a device pixel before drawing.
 */
#include "kit/Glyph.h"

#include <QCache>
#include <QFile>
#include <QPaintDevice>
#include <QSvgRenderer>
#include <cmath>

// Q_INIT_RESOURCE must be called outside any namespace, hence this free helper.
static void initGlyphResources() {
    Q_INIT_RESOURCE(glyphs);
}

namespace Glyphs {

const char* name(Glyph glyph) {
    switch (glyph) {
    case Glyph::Checkmark:
        return "checkmark";
    case Glyph::ChevronDown:
        return "chevron-down";
    case Glyph::ChevronUp:
        return "chevron-up";
    case Glyph::ChevronLeft:
        return "chevron-left";
    case Glyph::ChevronRight:
        return "chevron-right";
    case Glyph::Trash:
        return "trash";
    case Glyph::Clock:
        return "clock";
    case Glyph::Star:
        return "star";
    case Glyph::Lock:
        return "lock";
    case Glyph::Magnifier:
        return "magnifier";
    case Glyph::Share:
        return "share";
    case Glyph::ArrowLeft:
        return "arrow-left";
    case Glyph::ArrowRight:
        return "arrow-right";
    case Glyph::ArrowUp:
        return "arrow-up";
    case Glyph::ArrowDown:
        return "arrow-down";
    case Glyph::ArrowClockwise:
        return "arrow-clockwise";
    case Glyph::Folder:
        return "folder";
    case Glyph::Disk:
        return "disk";
    }
    // Reached only for a value outside the enumerators; it falls back to the checkmark.
    return "checkmark";
}

QImage image(Glyph glyph, QSizeF logicalSize, const QColor& color, qreal dpr, qreal strokeWidth) {
    // A function-local static runs the resource registration once, on the first call.
    static const bool resourcesReady = (initGlyphResources(), true);
    (void)resourcesReady;
    // Pixels are rounded per side: 16×16 logical at ratio 1.5 gives 24×24, and at ratio 1.25 gives
    // 20×20. A zero side returns a null image.
    const QSize pixels(int(std::lround(logicalSize.width() * dpr)),
                       int(std::lround(logicalSize.height() * dpr)));
    if (pixels.isEmpty()) return {};
    // Costs are image sizes in bytes, so the cache holds up to 8 MiB of images.
    static QCache<QString, QImage> cache(8 << 20);
    // The key holds every input that changes the pixels, including the ratio, since two ratios can
    // round to the same pixel size.
    const QString key = QStringLiteral("%1/%2x%3/%4/%5/%6")
                            .arg(int(glyph))
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(color.rgba(), 0, 16)
                            .arg(strokeWidth)
                            .arg(dpr);
    if (const QImage* hit = cache.object(key)) return *hit;

    QFile file(QStringLiteral(":/glyphs/%1.svg").arg(QLatin1String(name(glyph))));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray svg = file.readAll();
    // Weight is a stroke width: one drawing serves regular and bold.
    svg.replace("stroke-width=\"1.5\"",
                QByteArray("stroke-width=\"") + QByteArray::number(strokeWidth) + "\"");
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return {};

    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a device pixel across and down: strokes drawn on whole grid units then fall on pixel centres,
        // so a horizontal or vertical line covers whole pixel rows instead of smearing over two.
        p.translate(0.5, 0.5);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // SourceIn keeps the rendered coverage as alpha and replaces its colours with `color`, so
        // the SVG's own colours never show.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), color);
    }
    // With the ratio set, a painter draws the image at its logical size.
    out.setDevicePixelRatio(dpr);
    // The cache owns a copy, and the caller gets its own image.
    cache.insert(key, new QImage(out), qsizetype(out.sizeInBytes()));
    return out;
}

void paint(QPainter& painter, Glyph glyph, const QRectF& rect, const QColor& color, qreal strokeWidth) {
    // A painter with no device counts as ratio 1.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage img = image(glyph, rect.size(), color, dpr, strokeWidth);
    if (img.isNull()) return;
    // Snap the top-left corner to a device pixel: a symbol between pixels would be smeared over two.
    const QTransform toDevice = painter.deviceTransform();
    const QPointF device = toDevice.map(rect.topLeft());
    const QPointF snapped(std::round(device.x()), std::round(device.y()));
    // The snapped device point is mapped back through the inverse transform, so drawImage lands it
    // on that pixel.
    const QPointF logical = toDevice.inverted().map(snapped);
    painter.drawImage(logical, img);
}

} // namespace Glyphs
