/*
 * Computes what the source rings and the favourite star are drawn from: usage arcs and their
 * colours, the progress band's target length, outline and moving stripes, and the star outline.
 * Every function is stateless. Positions along a ring are arc lengths, which pointAlong turns into
 * points; stripes uses it for each stripe corner.
 */
#include "sources/RingGeometry.h"

#include "look/Theme.h"
#include "volumes/VolumeInfo.h"

#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace hv::RingGeometry {

UsageArc usageArc(const VolumeInfo& volume) {
    UsageArc arc;
    // Zero or negative capacity leaves used at 0 and drawn at its 0.005 default, coloured accent.
    if (volume.totalCapacity <= 0) {
        arc.color = Theme::accent;
        return arc;
    }
    const double u = volume.usedFraction();
    arc.used = std::isfinite(u) ? u : 0;
    const double freeShare = 1 - arc.used;
    // For example, used 0.9 leaves 0.1 free, which is under 0.15 but not under 0.05, so the arc is
    // coloured warning.
    arc.color = freeShare < 0.05 ? Theme::danger : freeShare < 0.15 ? Theme::warning : Theme::accent;
    // The 0.005 floor keeps a nearly empty volume's arc visible, and the cap at 1 holds even when
    // used exceeds 1.
    arc.drawn = std::max(std::min(arc.used, 1.0), minimumArc);
    return arc;
}

double scanningTarget(std::optional<double> progress) {
    if (!progress || !std::isfinite(*progress)) return 1.0;
    return std::max(std::min(*progress, 1.0), progressFloor);
}

double stripePhase(double seconds) {
    const double phase = std::fmod(stripeSpeed * seconds, stripePeriod);
    // fmod keeps the sign of its argument, so a negative result is shifted up. For seconds = −0.5,
    // fmod(−8, 10) = −8, which becomes 2.
    return phase < 0 ? phase + stripePeriod : phase;
}

QPointF pointAlong(QPointF centre, double s, double r) {
    // Dividing by the radius turns arc length into radians, and subtracting π/2 starts at 12
    // o'clock. With y pointing down, growing angles run clockwise.
    const double theta = s / ringRadius - std::numbers::pi / 2;
    return {centre.x() + r * std::cos(theta), centre.y() + r * std::sin(theta)};
}

QPainterPath bandOutline(QPointF centre, double p) {
    const double sweep = 2 * std::numbers::pi * std::clamp(p, 0.0, 1.0);
    QPainterPath arc;
    const QRectF box(centre.x() - ringRadius, centre.y() - ringRadius, 2 * ringRadius, 2 * ringRadius);
    // Qt's angles grow counter-clockwise from 3 o'clock: 12 o'clock is 90°, clockwise is negative.
    arc.arcMoveTo(box, 90);
    arc.arcTo(box, 90, -sweep * 180 / std::numbers::pi);
    QPainterPathStroker stroker;
    stroker.setWidth(lineWidth);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10);
    // At p = 1 both ends meet at 12 o'clock; flat caps end them exactly there instead of rounding
    // past the join.
    stroker.setCapStyle(p < 1 ? Qt::RoundCap : Qt::FlatCap);
    QPainterPath outline = stroker.createStroke(arc);
    // Winding fill followed by simplified merges any overlapping parts of the stroke into a single
    // outline.
    outline.setFillRule(Qt::WindingFill);
    return outline.simplified();
}

std::vector<QPolygonF> stripes(QPointF centre, double p, double phase) {
    const double length = ringRadius * 2 * std::numbers::pi * std::clamp(p, 0.0, 1.0);
    std::vector<QPolygonF> out;
    // Starting a period plus a line width before 0 and running a period past the band's length
    // leaves no gap at either end after clipping. For p = 0.5 and phase 0, s runs from −19 up to
    // 211 in steps of 10, giving 24 stripes below the 217.35 limit.
    for (double s = phase - stripePeriod - lineWidth; s < length + stripePeriod; s += stripePeriod) {
        QPolygonF quad;
        quad << pointAlong(centre, s, stripeInner) << pointAlong(centre, s + stripeSlant, stripeOuter)
             << pointAlong(centre, s + stripeSlant + stripeWidth, stripeOuter)
             << pointAlong(centre, s + stripeWidth, stripeInner);
        out.push_back(quad);
    }
    return out;
}

QPainterPath starPath(const QRectF& rect) {
    const double w = rect.width();
    const double h = rect.height();
    const double cx = rect.center().x();
    const double cy = rect.center().y() + 0.04 * h;
    const double outer = std::min(w, h) * 0.5 * 0.92;
    const double inner = 0.48 * outer;
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        // Ten vertices lie 36° apart, starting at the top. Even i use the outer radius for the
        // five points, odd i the inner radius for the notches; in a 14 × 14 rect these radii are
        // 6.44 and about 3.09.
        const double angle = (-90.0 + 36.0 * i) * std::numbers::pi / 180;
        const double rho = i % 2 == 0 ? outer : inner;
        const QPointF pt(cx + rho * std::cos(angle), cy + rho * std::sin(angle));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

} // namespace hv::RingGeometry
