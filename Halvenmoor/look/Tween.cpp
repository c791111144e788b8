/*
 * Animates one value: animateTo records the start value and time and subscribes to the shared
 * FrameTicker, frame computes each tick's value along an easing curve or a spring, and stop
 * unsubscribes, with m_moving tracking whether a subscription is held.
 */
#include "look/Tween.h"

#include "look/FrameTicker.h"
#include "look/Motion.h"

#include <cmath>

Tween::Tween(double value, QObject* parent) : QObject(parent), m_value(value), m_target(value) {}

void Tween::animateTo(double target, const Curve& curve) {
    if (target == m_target && (m_moving || m_value == target)) return;
    m_factor = Motion::speedFactor();
    const double seconds = std::holds_alternative<Eased>(curve) ? std::get<Eased>(curve).seconds : 1.0;
    // Springs count as one second here, so only the speed factor decides for them; !(seconds > 0)
    // also sends a NaN duration to the jump.
    if (m_factor <= 0 || !(seconds > 0)) {
        jumpTo(target);
        return;
    }
    m_from = m_value;
    m_target = target;
    m_curve = curve;
    if (const Spring* spring = std::get_if<Spring>(&curve)) m_springSettle = spring->settleTime();
    FrameTicker& ticker = FrameTicker::shared();
    m_start = ticker.now();
    m_moving = true;
    ticker.subscribe(this, [this](double now) { frame(now); });
}

void Tween::jumpTo(double value) {
    stop();
    m_target = value;
    if (m_value == value) return;
    m_value = value;
    emit valueChanged();
}

void Tween::frame(double now) {
    // Dividing by the factor stretches time: at factor 2, a 0.3-second ease finishes after 0.6
    // seconds.
    const double elapsed = (now - m_start) / m_factor;
    double progress = 1;
    bool done = true;
    if (const Eased* eased = std::get_if<Eased>(&m_curve)) {
        const double linear = elapsed / eased->seconds;
        done = linear >= 1 - 1e-9; // clock arithmetic leaves sub-nanosecond remainders
        progress = done ? 1 : eased->curve.valueForProgress(std::max(0.0, linear));
    } else {
        const Spring& spring = std::get<Spring>(m_curve);
        done = elapsed >= m_springSettle;
        progress = done ? 1 : spring.value(elapsed);
    }
    // From 0 to 10 at progress 0.25 this gives 2.5.
    const double value = done ? m_target : m_from + (m_target - m_from) * progress;
    // Stopping before the signal lets listeners see isMoving() false on the last emission.
    if (done) stop();
    if (value != m_value) {
        m_value = value;
        emit valueChanged();
    }
}

void Tween::stop() {
    if (!m_moving) return;
    m_moving = false;
    FrameTicker::shared().unsubscribe(this);
}
