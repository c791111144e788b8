/*
 * Draws a source's usage ring and keeps its animation running. Three source signals funnel into
 * sourceChanged, which retargets the arc tween, starts or drops the progress smoother and
 * subscribes to or leaves the frame ticker; each tick runs frame, which stores the smoothed band
 * length and stripe phase and asks for a repaint. paintEvent first copies the cached still
 * picture, then draws either the scanning band (its ground, then stripes clipped to the outline
 * paintGround just stored) or the usage arc. The cached pictures are keyed by band length,
 * appearance and device pixel ratio, and the icon signal clears the still one.
 */
#include "sources/UsageRing.h"

#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/FrameTicker.h"
#include "look/Motion.h"
#include "look/Shadow.h"
#include "look/Theme.h"
#include "look/Tween.h"
#include "model/Source.h"
#include "sources/RingGeometry.h"

#include <QPainter>
#include <cmath>

namespace hv {

namespace {

bool scanning(const Source& s) {
    return s.state().is(Source::State::Case::scanning);
}

// Zero for a source without volume information.
double arcValue(const Source& s) {
    const VolumeInfo* v = s.kind().volumeInfo();
    return v ? RingGeometry::usageArc(*v).used : 0;
}

// Sized in device pixels with the ratio set, so painting uses layout coordinates: a ratio of 2
// gives 282 × 282 pixels for the 141 of layout.
QPixmap transparentPicture(qreal ratio) {
    QPixmap picture(QSize(int(UsageRing::frameSize), int(UsageRing::frameSize)) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    return picture;
}

QColor groundColor(bool dark) {
    QColor faint = Theme::accent.color(dark);
    faint.setAlphaF(0.55f);
    return faint;
}

} // namespace

UsageRing::UsageRing(std::shared_ptr<Source> source, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_arc(new Tween(arcValue(*m_source), this)) {
    setFixedSize(int(frameSize), int(frameSize));
    // Mouse events go to whatever lies beneath the ring.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_arc, &Tween::valueChanged, this, qOverload<>(&QWidget::update));
    for (auto signal : {&Source::stateChanged, &Source::kindChanged, &Source::progressChanged})
        connect(m_source.get(), signal, this, &UsageRing::sourceChanged);
    // A new icon invalidates the still picture, which the next paint rebuilds.
    connect(m_source.get(), &Source::iconChanged, this, [this] {
        m_stillKey.reset();
        update();
    });
    // Applies the current state, so a source that is already scanning starts its smoother and its
    // ticking right away.
    sourceChanged();
}

UsageRing::~UsageRing() {
    // The ticker's callback captures this, so it is removed before the widget goes.
    FrameTicker::shared().unsubscribe(this);
}

bool UsageRing::isAnimatingBand() const {
    return FrameTicker::shared().isSubscribed(this);
}

void UsageRing::sourceChanged() {
    m_arc->animateTo(arcValue(*m_source), Tween::Eased{0.5, Motion::easeOut()});
    // Leaving a scan drops the smoother and the shown length, so shownProgress reports nothing and
    // the next scan starts from a fresh smoother; a scan already under way keeps its smoother.
    if (!scanning(*m_source)) {
        m_smoother.reset();
        m_shownProgress.reset();
    } else if (!m_smoother) {
        m_smoother.emplace();
        // Computes the first length at once, so the scan's first paint already has a smoothed
        // value.
        frame(FrameTicker::shared().now());
    }
    updateTicking();
    update();
}

void UsageRing::updateTicking() {
    // Runs on every source change and on each show and hide; ticking needs both visibility and a
    // running scan.
    if (isVisible() && scanning(*m_source))
        FrameTicker::shared().subscribe(this, [this](double now) { frame(now); });
    else
        FrameTicker::shared().unsubscribe(this);
}

void UsageRing::frame(double now) {
    // Does nothing when no scan has started a smoother.
    if (!m_smoother) return;
    m_shownProgress = m_smoother->smoothedProgress(now, RingGeometry::scanningTarget(m_source->progress()));
    m_phase = RingGeometry::stripePhase(now);
    update();
}

void UsageRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTicking();
}

void UsageRing::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTicking();
}

void UsageRing::paintStripes(QPainter& painter, const QPainterPath& band, QPointF centre, double p,
                             double phase, bool isDark) {
    painter.save();
    painter.setClipPath(band);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::accent.color(isDark));
    for (const QPolygonF& quad : RingGeometry::stripes(centre, p, phase))
        painter.drawPolygon(quad);
    painter.restore();
}

const QPixmap& UsageRing::stillPicture(bool dark) {
    // The band is always 0 here, so only appearance and ratio decide the key; a changed icon
    // clears the key instead.
    const PictureKey key{0, dark, devicePixelRatioF()};
    if (m_stillKey == key) return m_still;
    m_stillKey = key;
    m_still = transparentPicture(key.ratio);

    QPainter painter(&m_still);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF c(frameSize / 2, frameSize / 2);
    const double r = RingGeometry::ringRadius;
    painter.setPen(
        QPen(Theme::track.color(dark), RingGeometry::lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));

    const QRectF tile(c.x() - 32, c.y() - 32, 64, 64);
    Shadow{Theme::shadow.resolved(dark), 6, 0, 3}.paint(painter, tile, 18);
    const QPainterPath tilePath = ContinuousRect::path(tile, 18);
    painter.fillPath(tilePath, Theme::iconTile.color(dark));
    painter.setPen(QPen(Theme::hairline.color(dark), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ContinuousRect::path(tile.adjusted(0.5, 0.5, -0.5, -0.5), 17.5));
    const QRectF iconRect(c.x() - 19, c.y() - 19, 38, 38);
    const QPixmap pixmap = m_source->icon().pixmap(QSize(38, 38), key.ratio);
    painter.drawPixmap(iconRect, pixmap, QRectF(pixmap.rect()));
    return m_still;
}

void UsageRing::paintGround(QPainter& painter, double p, bool dark) {
    const QPointF c(frameSize / 2, frameSize / 2);
    // The outline is recomputed only when the length differs from the previous call's.
    const bool settled = m_bandOutline && m_bandOutline->first == p;
    if (!settled) m_bandOutline.emplace(p, RingGeometry::bandOutline(c, p));
    const PictureKey key{p, dark, devicePixelRatioF()};
    // The picture is rebuilt only when the length repeats the previous call's: 0.4 then 0.4 builds
    // it on the second paint and copies it afterwards; a following 0.41 is filled directly until
    // it too repeats.
    if (m_groundKey != key && settled) {
        m_groundKey = key;
        m_ground = transparentPicture(key.ratio);
        QPainter picture(&m_ground);
        picture.setRenderHint(QPainter::Antialiasing);
        picture.fillPath(m_bandOutline->second, groundColor(dark));
    }
    if (m_groundKey == key)
        painter.drawPixmap(QPointF(0, 0), m_ground);
    else
        painter.fillPath(m_bandOutline->second, groundColor(dark));
}

void UsageRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool dark = Appearance::currentIsDark();
    const QPointF c(frameSize / 2, frameSize / 2);
    painter.drawPixmap(QPointF(0, 0), stillPicture(dark));
    painter.setRenderHint(QPainter::Antialiasing);
    // The band and the arc lie on the ring, well clear of the tile's shadow, so they can go over the picture.
    if (scanning(*m_source)) {
        // Before the smoother's first frame the unsmoothed target stands in.
        const double p = m_shownProgress.value_or(RingGeometry::scanningTarget(m_source->progress()));
        paintGround(painter, p, dark);
        // Uses the outline paintGround just stored for this p, so the two calls must stay in this
        // order.
        paintStripes(painter, m_bandOutline->second, c, p, m_phase, dark);
    } else if (const VolumeInfo* volume = m_source->kind().volumeInfo()) {
        const double r = RingGeometry::ringRadius;
        const RingGeometry::UsageArc arc = RingGeometry::usageArc(*volume);
        // Clamped to minimumArc..1, so a nearly empty volume still shows a short arc and a value
        // above 1 draws one full circle.
        const double shown = std::max(std::min(m_arc->value(), 1.0), RingGeometry::minimumArc);
        painter.setPen(
            QPen(arc.color.color(dark), RingGeometry::lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        // Angles are in sixteenths of a degree; 90 × 16 starts at 12 o'clock and a negative span
        // runs clockwise: shown 0.25 gives −1440, a quarter turn to 3 o'clock.
        painter.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 90 * 16,
                        -int(std::lround(shown * 360 * 16)));
    }
}

} // namespace hv
