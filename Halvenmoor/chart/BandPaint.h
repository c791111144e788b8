#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QRegion>
#include <functional>

class QPainter;

// Painting and copying chart pictures in horizontal bands at once, on the threads of Qt's global thread pool.

// Paints `image` band by band, several bands at a time, and returns when every band is painted. Each band is
// first filled with `fill`, then `draw` paints it through an antialiased painter whose coordinates are the
// image's own (logical, at its device pixel ratio) and which cannot reach outside the band; `band` is that
// band in the same coordinates, so `draw` can skip what lies elsewhere. `draw` runs once per band on pool
// threads, so it must only read what it shares; the caller keeps `image` and all it reads alive.
//
// Painting on the pool's own threads also keeps Qt's raster engine from splitting each large fill into pool
// tasks of its own: with a few hundred chart segments a frame, those hand-offs cost more than the pixels.
// With no pool thread to take them, the bands are painted one after another on the calling thread.
void paintInBands(QImage& image, const QColor& fill,
                  const std::function<void(QPainter& painter, const QRectF& band)>& draw);

// Draws `picture`, whose pixels must all be opaque, at `at` in the painter's coordinates, as
// painter.drawImage(at, picture) would. When the painter paints a 32-bit raster image at the picture's own
// device pixel ratio, with no other transform than a whole-pixel move, full opacity and no clip of its own,
// the picture's rows are copied into that image (within the painter's system clip) from several threads at
// once: a large picture is more than one thread can move in a millisecond. Otherwise it is drawImage.
// `part` (in the picture's pixels; empty: all of it) limits the copy to what may differ from what the painter
// shows already: a round chart leaves its square's corners to the background painted beneath.
void drawOpaqueImage(QPainter& painter, QPoint at, const QImage& picture, const QRegion& part = {});
