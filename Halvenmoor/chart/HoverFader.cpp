/*
 * Tracks one pulsing highlighted key and a map of keys fading out, each stamped with clock
 * seconds. moveHighlight rewrites that state and, once nothing is highlighted, schedules a settle
 * call that clears the fades and turns isAnimating off. Painting code polls highlightLevel for
 * each key in animatingKeys.
 */
#include "chart/HoverFader.h"

#include "chart/ChartTime.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {
constexpr double pulseHalfPeriod = 0.4;
constexpr double fadeSeconds = 0.15;
constexpr double settleSeconds = fadeSeconds + 0.02;
} // namespace

HoverFader::HoverFader(const hv::Clock& clock, hv::Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_clock(clock), m_scheduler(scheduler) {}

HoverFader::~HoverFader() {
    m_settleTask.cancel();
}

void HoverFader::moveHighlight(std::optional<hv::SegmentKey> from, std::optional<hv::SegmentKey> to) {
    const double now = chartSeconds(m_clock);
    // This runs before m_active changes, so a key leaving the pulse fades from the level the pulse
    // had reached rather than from 0.
    if (from) m_leaving[*from] = {highlightLevel(*from, now), now};
    if (to) {
        m_active = std::pair{*to, now};
        m_leaving.erase(*to);
    } else {
        m_active.reset();
    }
    setAnimating(true);
    // The pending call is cancelled even when a new key arrives, so an earlier settle call cannot
    // clear the fades or stop the animation while a key is pulsing.
    m_settleTask.cancel();
    if (!m_active) {
        QPointer<HoverFader> self(this);
        m_settleTask = m_scheduler.schedule(chartDelay(settleSeconds), [self] {
            if (!self) return;
            self->m_leaving.clear();
            self->setAnimating(false);
        });
    }
}

double HoverFader::highlightLevel(hv::SegmentKey key, double date) const {
    if (m_active && m_active->first == key) {
        // An elapsed time of 0.6 s gives x = 1.5 and y = 1.5, so the level is 2 - 1.5 = 0.5.
        const double x = std::max(date - m_active->second, 0.0) / pulseHalfPeriod;
        const double y = std::fmod(x, 2.0);
        return y < 1 ? y : 2 - y;
    }
    if (const auto it = m_leaving.find(key); it != m_leaving.end()) {
        const double m = (date - it->second.date) / fadeSeconds;
        return m >= 0 ? it->second.level * (1 - std::min(m, 1.0)) : it->second.level;
    }
    return 0;
}

std::optional<hv::SegmentKey> HoverFader::activeKey() const {
    if (!m_active) return std::nullopt;
    return m_active->first;
}

std::vector<hv::SegmentKey> HoverFader::animatingKeys() const {
    std::vector<hv::SegmentKey> keys;
    if (m_active) keys.push_back(m_active->first);
    for (const auto& [key, mark] : m_leaving)
        keys.push_back(key);
    return keys;
}

void HoverFader::setAnimating(bool animating) {
    if (m_isAnimating == animating) return;
    m_isAnimating = animating;
    emit isAnimatingChanged();
}
