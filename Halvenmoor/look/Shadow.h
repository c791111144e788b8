#pragma once

#include "look/SrgbColor.h"

#include <QMarginsF>
#include <QPainter>
#include <QRectF>

// A soft drop shadow under a continuous rounded rectangle, drawn from a pre-blurred nine-slice image that is
// cached per (radius, blur, colour, device pixel ratio): a card of any size costs nine image blits, never a
// blur per frame and never a graphics effect.
struct Shadow {
    SrgbColor color;
    qreal blur = 0; // the blur radius in logical pixels (the Gaussian's sigma is half of it)
    qreal dx = 0;
    qreal dy = 0;

    // How far the shadow reaches beyond the shape on each side; widgets that draw one keep this much room.
    [[nodiscard]] QMarginsF extent() const;

    // Paints the shadow of `shape` (a rounded rectangle of corner radius `radius`) with the painter's device
    // pixel ratio. Fully transparent colours and empty shapes paint nothing.
    void paint(QPainter& painter, const QRectF& shape, qreal radius) const;

    // The number of distinct pre-blurred images made so far (the cache's misses); tests check that repainting
    // reuses them.
    [[nodiscard]] static int imagesMade();
};
