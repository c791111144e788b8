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

double arcValue(const Source& s) {
    const VolumeInfo* v = s.kind().volumeInfo();
    return v ? RingGeometry::usageArc(*v).used : 0;
}

} // namespace

UsageRing::UsageRing(std::shared_ptr<Source> source, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_arc(new Tween(arcValue(*m_source), this)) {
    setFixedSize(int(frameSize), int(frameSize));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_arc, &Tween::valueChanged, this, qOverload<>(&QWidget::update));
    for (auto signal : {&Source::stateChanged, &Source::kindChanged, &Source::progressChanged})
        connect(m_source.get(), signal, this, &UsageRing::sourceChanged);
    connect(m_source.get(), &Source::iconChanged, this, qOverload<>(&QWidget::update));
    sourceChanged();
}

UsageRing::~UsageRing() {
    FrameTicker::shared().unsubscribe(this);
}

bool UsageRing::isAnimatingBand() const {
    return FrameTicker::shared().isSubscribed(this);
}

void UsageRing::sourceChanged() {
    m_arc->animateTo(arcValue(*m_source), Tween::Eased{0.5, Motion::easeOut()});
    if (!scanning(*m_source)) {
        m_smoother.reset();
        m_shownProgress.reset();
    } else if (!m_smoother) {
        m_smoother.emplace();
        frame(FrameTicker::shared().now());
    }
    updateTicking();
    update();
}

void UsageRing::updateTicking() {
    if (isVisible() && scanning(*m_source))
        FrameTicker::shared().subscribe(this, [this](double now) { frame(now); });
    else
        FrameTicker::shared().unsubscribe(this);
}

void UsageRing::frame(double now) {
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

void UsageRing::paintBand(QPainter& painter, QPointF centre, double p, double phase, bool isDark) {
    const QPainterPath band = RingGeometry::bandOutline(centre, p);
    const QColor accent = Theme::accent.color(isDark);
    painter.save();
    painter.setClipPath(band);
    QColor faint = accent;
    faint.setAlphaF(0.55f);
    painter.fillPath(band, faint);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    for (const QPolygonF& quad : RingGeometry::stripes(centre, p, phase))
        painter.drawPolygon(quad);
    painter.restore();
}

void UsageRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool dark = Appearance::currentIsDark();
    const QPointF c(frameSize / 2, frameSize / 2);
    const double r = RingGeometry::ringRadius;
    const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
    painter.setPen(
        QPen(Theme::track.color(dark), RingGeometry::lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);

    if (scanning(*m_source)) {
        paintBand(painter, c, m_shownProgress.value_or(RingGeometry::scanningTarget(m_source->progress())),
                  m_phase, dark);
    } else if (const VolumeInfo* volume = m_source->kind().volumeInfo()) {
        const RingGeometry::UsageArc arc = RingGeometry::usageArc(*volume);
        const double shown = std::max(std::min(m_arc->value(), 1.0), RingGeometry::minimumArc);
        painter.setPen(
            QPen(arc.color.color(dark), RingGeometry::lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        painter.drawArc(circle, 90 * 16, -int(std::lround(shown * 360 * 16)));
    }

    const QRectF tile(c.x() - 32, c.y() - 32, 64, 64);
    Shadow{Theme::shadow.resolved(dark), 6, 0, 3}.paint(painter, tile, 18);
    const QPainterPath tilePath = ContinuousRect::path(tile, 18);
    painter.fillPath(tilePath, Theme::iconTile.color(dark));
    painter.setPen(QPen(Theme::hairline.color(dark), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ContinuousRect::path(tile.adjusted(0.5, 0.5, -0.5, -0.5), 17.5));
    const QRectF iconRect(c.x() - 19, c.y() - 19, 38, 38);
    const QPixmap pixmap = m_source->icon().pixmap(QSize(38, 38), devicePixelRatioF());
    painter.drawPixmap(iconRect, pixmap, QRectF(pixmap.rect()));
}

} // namespace hv
