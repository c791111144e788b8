/*
 * Tracks which transition the chart runs and ends it with a scheduled callback. startTransition
 * records the kind, source layout, duration and start date, marks the state animating, and
 * schedules a finish that clears the kind and source and drops the animating flag. handleAppear
 * and handleLayoutChange decide which kind to start. progress and inputBlocked are read by drawing
 * and input every frame.
 */
#include "chart/SunburstTransition.h"

#include "chart/ChartTime.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

SunburstTransition::SunburstTransition(const hv::Clock& clock, hv::Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_clock(clock), m_scheduler(scheduler) {}

SunburstTransition::~SunburstTransition() {
    // Cancelling keeps a pending finish from touching the object after destruction.
    m_finishTask.cancel();
}

void SunburstTransition::startTransition(Kind kind, Layout from, double duration, double delay) {
    m_kind = kind;
    m_from = std::move(from);
    m_duration = duration;
    // The start includes the delay, so progress stays 0 until then.
    m_startDate = chartSeconds(m_clock) + delay;
    setAnimating(true);
    // Only the latest transition's finish survives. For example, a 0.5 s zoom at t and a 0.6 s
    // blossom at t + 0.2 stay animating until t + 0.8.
    m_finishTask.cancel();
    // The callback checks this guard, so it does nothing if the object is gone before the
    // cancelled task could run.
    QPointer<SunburstTransition> self(this);
    m_finishTask = m_scheduler.schedule(chartDelay(duration + delay), [self] {
        if (!self) return;
        self->m_kind = Kind::none();
        self->m_from.reset();
        self->setAnimating(false);
    });
}

void SunburstTransition::handleAppear(std::shared_ptr<const hv::FileTree> tree, Layout layout) {
    m_tree = std::move(tree);
    m_current = std::move(layout);
    startTransition(Kind::blossom(), nullptr, 0.9, 0.3);
}

void SunburstTransition::handleLayoutChange(Layout layout) {
    // The current layout is replaced even when no transition starts.
    Layout old = std::exchange(m_current, layout);
    // Only the handles changed: nothing to carry over, and a running transition goes on towards the same
    // picture.
    if (old && m_tree && layout && showsSamePicture(*old, *layout, *m_tree)) return;
    // zoomMap may find no map, and an old layout or tree may be missing; both cases fall through
    // to a blossom.
    if (old && m_tree && layout) {
        if (const auto map = zoomMap(*old, *layout, *m_tree)) {
            startTransition(Kind::zoom(*map), std::move(old), 0.5, 0);
            return;
        }
    }
    startTransition(Kind::blossom(), nullptr, 0.6, 0);
}

void SunburstTransition::setTree(std::shared_ptr<const hv::FileTree> tree) {
    if (tree == m_tree) return;
    m_tree = std::move(tree);
    // Without a current layout, the next layout change has nothing to zoom from and blossoms.
    m_current.reset();
}

double SunburstTransition::progress(double date) const {
    if (!m_isAnimating) return 1;
    // A zero duration gives NaN at the start date (counted as 0) and +∞ after it (capped to 1).
    const double p = (date - m_startDate) / m_duration;
    if (std::isnan(p) || p < 0) return 0;
    return std::min(p, 1.0);
}

bool SunburstTransition::inputBlocked() const {
    if (!m_isAnimating) return false;
    switch (m_kind.type) {
    case Kind::Type::blossom:
        return true;
    case Kind::Type::zoom:
        // A zoom with the identity map leaves input open while it animates.
        return !m_kind.map.isIdentity();
    case Kind::Type::none:
        return false;
    }
    return false;
}

void SunburstTransition::setAnimating(bool animating) {
    // The signal fires only on a real change; restarting while already animating announces
    // nothing.
    if (m_isAnimating == animating) return;
    m_isAnimating = animating;
    emit isAnimatingChanged();
}
