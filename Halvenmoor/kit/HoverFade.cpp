/*
 * Keeps a hover flag and a level that fades towards 1 or 0, driven by the widget's enter and leave
 * events; every step of the level repaints the widget.
 */
#include "kit/HoverFade.h"

#include "look/Motion.h"
#include "look/Tween.h"

#include <QEvent>
#include <QWidget>

HoverFade::HoverFade(QWidget* widget, double seconds)
    : QObject(widget), m_level(new Tween(0, this)), m_seconds(seconds) {
    connect(m_level, &Tween::valueChanged, widget, qOverload<>(&QWidget::update));
    widget->installEventFilter(this);
}

double HoverFade::level() const {
    return m_level->value();
}

bool HoverFade::eventFilter(QObject* watched, QEvent* event) {
    // parent() is the widget passed in. The event is always passed on, so the widget still gets
    // its own enter and leave handling.
    if (watched == parent() && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        m_hovered = event->type() == QEvent::Enter;
        m_level->animateTo(m_hovered ? 1 : 0, Tween::Eased{m_seconds, Motion::easeOut()});
    }
    return QObject::eventFilter(watched, event);
}
