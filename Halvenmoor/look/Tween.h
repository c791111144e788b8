#pragma once

#include "look/Spring.h"

#include <QEasingCurve>
#include <QObject>
#include <variant>

// One animated number (a hover fade, a bar's fill width) driven by the shared FrameTicker. The tween is
// subscribed only while it moves. Durations are multiplied by the global speed factor; at factor 0 (or for a
// zero duration) the value jumps to its target at once.
class Tween : public QObject {
    Q_OBJECT

public:
    struct Eased {
        double seconds;
        QEasingCurve curve;
    };
    using Curve = std::variant<Eased, Spring>;

    explicit Tween(double value = 0, QObject* parent = nullptr);

    // Moves from the current value to `target` along `curve`. A new target mid-way starts from where the
    // value is now. Setting the current target again does nothing.
    void animateTo(double target, const Curve& curve);
    // Jumps to `value` and stops.
    void jumpTo(double value);

    [[nodiscard]] double value() const { return m_value; }
    [[nodiscard]] double target() const { return m_target; }
    [[nodiscard]] bool isMoving() const { return m_moving; }

signals:
    // Emitted at every change of value(), the last time with the target.
    void valueChanged();

private:
    void frame(double now);
    void stop();

    double m_value;
    double m_from = 0;
    double m_target;
    double m_start = 0;
    double m_factor = 1;
    double m_springSettle = 0;
    Curve m_curve = Eased{0, QEasingCurve()};
    bool m_moving = false;
};
