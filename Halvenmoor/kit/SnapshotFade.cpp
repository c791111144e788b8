/*
 * Lays a still picture over part of a widget and fades its opacity from 1 to 0 with a Tween,
 * repainting on each step. Once the value reaches zero, the overlay deletes itself. Mouse events
 * pass through it to the widget underneath.
 */
#include "kit/SnapshotFade.h"

#include "look/Motion.h"
#include "look/Tween.h"

#include <QPainter>

SnapshotFade::SnapshotFade(QWidget* widget, const QRect& area, double seconds)
    : SnapshotFade(widget, area, widget->grab(area), seconds, Motion::easeInOut()) {}

SnapshotFade::SnapshotFade(QWidget* widget, const QRect& area, QPixmap picture, double seconds,
                           const QEasingCurve& curve)
    : QWidget(widget), m_picture(std::move(picture)), m_level(new Tween(1, this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(area);
    show();
    // Raising keeps the picture above the widget's other children.
    raise();
    connect(m_level, &Tween::valueChanged, this, [this] {
        update();
        // deleteLater is used because the widget is still inside the Tween's signal.
        if (m_level->value() <= 0) deleteLater();
    });
    m_level->animateTo(0, Tween::Eased{seconds, curve});
}

SnapshotFade::~SnapshotFade() = default;

double SnapshotFade::opacity() const {
    return m_level->value();
}

void SnapshotFade::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(m_level->value());
    // The geometry equals `area`, so the picture is drawn at the widget's origin.
    painter.drawPixmap(0, 0, m_picture);
}
