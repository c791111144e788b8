/*
 * Keeps the animation speed factor in an atomic double and builds the easing curves from their
 * Bézier control points.
 */
#include "look/Motion.h"

#include <QPointF>
#include <atomic>
#include <cmath>

namespace {
std::atomic<double> g_factor{1.0};

QEasingCurve bezier(qreal x1, qreal y1, qreal x2, qreal y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The single segment ends at (1, 1), so it spans the whole curve from (0, 0).
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}
} // namespace

namespace Motion {

void setSpeedFactor(double factor) {
    // NaN fails every comparison, so it is tested on its own.
    g_factor = (std::isnan(factor) || factor < 0) ? 0.0 : factor;
}
double speedFactor() {
    return g_factor;
}

QEasingCurve easeOut() {
    return bezier(0, 0, 0.58, 1);
}
QEasingCurve easeInOut() {
    return bezier(0.42, 0, 0.58, 1);
}
QEasingCurve linear() {
    return QEasingCurve(QEasingCurve::Linear);
}

} // namespace Motion
