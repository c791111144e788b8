/*
 * Shows a focus ring only while the keyboard is in use. One Tracker, installed on the application
 * by `track`, sees every event: a key press that is not a lone modifier turns the keyboard flag
 * on, a mouse or touch press turns it off, and each change repaints the focused widget and its
 * parent. `isShown` joins that flag with the widget's own focus. The `paint` overloads stroke the
 * ring in a fixed style, and `ringChildren` attaches a ChildRings object that draws a child's ring
 * over its container's painting.
 */
#include "kit/FocusRing.h"

#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace FocusRing {

namespace {

// Whether the keyboard is in use; a modifier alone (Ctrl held for a Ctrl+click) does not count.
class Tracker : public QObject {
public:
    using QObject::QObject;
    // Starts false, so no ring shows until a key is pressed.
    bool keyboard = false;

protected:
    // Returns false for every event: it only watches, and each event still reaches its target.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Control:
            case Qt::Key_Shift:
            case Qt::Key_Alt:
            case Qt::Key_Meta:
            case Qt::Key_AltGr:
                break;
            default:
                set(true);
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            set(false);
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Repaints only on a change, so steady typing or clicking costs no repaints.
    void set(bool on) {
        if (on == keyboard) return;
        keyboard = on;
        if (QWidget* focused = QApplication::focusWidget()) {
            focused->update();
            // A parent may paint the ring (ringChildren).
            if (QWidget* parent = focused->parentWidget()) parent->update();
        }
    }
};

// Paints the rings of a container's children after the container's own painting.
class ChildRings : public QObject {
public:
    // Parented to the container, so it is deleted with it and needs no other owner.
    ChildRings(QWidget& container, double margin, double radius)
        : QObject(&container), m_container(container), m_margin(margin), m_radius(radius) {
        container.installEventFilter(this);
        // Only focus moving to or from a direct child repaints the container, which draws or
        // clears that child's ring.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
            if ((from && from->parentWidget() == &m_container) || (to && to->parentWidget() == &m_container))
                m_container.update();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_container || event->type() != QEvent::Paint) return false;
        // The container paints itself first through its own event(), so the ring then lands over
        // that painting. Its result is returned as the filter's.
        const bool handled = static_cast<QObject&>(m_container).event(event);
        QWidget* focused = QApplication::focusWidget();
        // Only a direct child, as in the focusChanged handler. The ring is drawn `m_margin`
        // outside the child's geometry, in the container's coordinates.
        if (focused && focused->parentWidget() == &m_container && isShown(*focused) && focused->isVisible()) {
            QPainter painter(&m_container);
            paint(painter, QRectF(focused->geometry()).adjusted(-m_margin, -m_margin, m_margin, m_margin),
                  m_radius, Appearance::currentIsDark());
        }
        return handled;
    }

private:
    QWidget& m_container;
    double m_margin;
    double m_radius;
};

// A QPointer turns null if the tracker is deleted along with the application, so later calls see
// no tracker and show no ring.
QPointer<Tracker>& tracker() {
    static QPointer<Tracker> instance;
    return instance;
}

} // namespace

void track() {
    // Does nothing when a tracker already exists or no application has been created yet.
    if (tracker() || !qApp) return;
    tracker() = new Tracker(qApp);
    qApp->installEventFilter(tracker());
}

bool isShown(const QWidget& widget) {
    return widget.hasFocus() && tracker() && tracker()->keyboard;
}

QColor color(bool isDark, bool onAccent) {
    return (onAccent ? Theme::onAccent : Theme::accentText).color(isDark);
}

// A contrast of at least 3:1 between the accent text green and the fill counts as standing out.
bool showsOver(const SrgbColor& fill, bool isDark) {
    return contrastRatio(Theme::accentText.resolved(isDark), fill) >= 3;
}

QColor colorOver(const SrgbColor& fill, bool isDark, const QColor& otherwise) {
    return showsOver(fill, isDark) ? color(isDark) : otherwise;
}

void paint(QPainter& painter, const QPainterPath& shape, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Full opacity and no brush whatever the caller set; save and restore keep the caller's
    // painter state as it was.
    painter.setOpacity(1);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(shape);
    painter.restore();
}

void paint(QPainter& painter, const QPainterPath& shape, bool isDark) {
    paint(painter, shape, color(isDark));
}

// The stroke is centred on the path, so an inset of half the width keeps it inside `area`. With
// the width of 2 and a 100×30 area of radius 8, the path is 98×28 from (1, 1) with radius 7; a
// radius below 1 clamps to 0.
void paint(QPainter& painter, const QRectF& area, double radius, bool isDark) {
    const double inset = width / 2;
    paint(painter,
          ContinuousRect::path(area.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset)),
          isDark);
}

void paintIfShown(const QWidget& widget, QPainter& painter, const QRectF& area, double radius) {
    if (isShown(widget)) paint(painter, area, radius, Appearance::currentIsDark());
}

// Ownership passes to `container` through the QObject parent set in the ChildRings constructor.
void ringChildren(QWidget& container, double margin, double radius) {
    new ChildRings(container, margin, radius);
}

} // namespace FocusRing
