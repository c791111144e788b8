/*
 * Sizes the attached main window to the page on screen. `showPage` gathers the page, row count,
 * grid flag, current frame, usable areas of the window's and primary screens and the menu bar
 * inset into a request, and `WindowSizing::computeTarget` turns it and the kept state into a frame
 * and size limits. Without animation the limits and frame are set at once; with animation the
 * limits are relaxed and, on the next event loop turn, a QVariantAnimation moves the frame and
 * sets the limits when it finishes. A generation counter drops deferred steps that a newer
 * `showPage` has overtaken. The event filter handles full screen and records user resizes of the
 * sources page.
 */
#include "shell/WindowController.h"

#include "look/Motion.h"
#include "platform/Log.h"

#include <QBackingStore>
#include <QEasingCurve>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindowStateChangeEvent>

namespace hv {

namespace {

// Only used in trace logs.
QString pageText(const AppModel::Page& page) {
    if (const auto& id = page.reportSourceId())
        return QStringLiteral("report(%1)").arg(QString::fromUtf8(*id));
    return QStringLiteral("sources");
}

QString rectText(const QRect& r) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Multiplied in 64 bits, so large widths times heights do not overflow int.
qint64 area(const QSize& s) {
    return qint64(s.width()) * s.height();
}

QString sizeText(const QSize& s) {
    return QStringLiteral("{%1, %2}").arg(s.width()).arg(s.height());
}

// Clamps each side to `WindowSizing::unlimited` before truncating, so an unbounded limit never
// meets an out-of-range conversion.
QSize whole(const QSizeF& s) {
    return QSize(int(std::min(s.width(), WindowSizing::unlimited)),
                 int(std::min(s.height(), WindowSizing::unlimited)));
}

} // namespace

WindowController::WindowController(QObject* parent) : QObject(parent) {}

WindowController::~WindowController() = default;

void WindowController::attachWindow(QWidget* window) {
    // A null window or the same window changes nothing, so the filter is never installed twice.
    if (!window || m_window == window) return;
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    window->installEventFilter(this);
    if (traceEnabled())
        hvLog("window", QStringLiteral("attach: flags=%1 frame=%2")
                            .arg(uint(window->windowFlags()))
                            .arg(rectText(window->geometry()))
                            .toStdString());
}

// No screen gives nullopt. With a 30 px title bar and no side borders, a 1920 by 1080 available
// area becomes 1920 by 1050 starting 30 px lower.
std::optional<QRectF> WindowController::usableArea(const QScreen* screen) const {
    if (!screen) return std::nullopt;
    QRectF area = screen->availableGeometry();
    if (m_window) {
        // The client rectangle must leave room for the decorations around it.
        const QRect frame = m_window->frameGeometry();
        const QRect client = m_window->geometry();
        area.adjust(client.left() - frame.left(), client.top() - frame.top(), client.right() - frame.right(),
                    client.bottom() - frame.bottom());
    }
    return area;
}

// The height a visible, non-native menu bar set on the window's layout takes from the page; 0 when
// there is no window, layout or bar, or the bar is native or hidden.
int WindowController::pageInset(const QWidget* window) {
    const QLayout* layout = window ? window->layout() : nullptr;
    const auto* bar = layout ? qobject_cast<const QMenuBar*>(layout->menuBar()) : nullptr;
    if (!bar || bar->isNativeMenuBar() || !bar->isVisibleTo(window)) return 0;
    return bar->hasHeightForWidth() ? bar->heightForWidth(window->width()) : bar->sizeHint().height();
}

void WindowController::showPage(const AppModel::Page& page, qint64 rows, bool grid, bool animated) {
    QWidget* window = m_window;
    if (!window) return;
    // Kept before the full-screen return, so `reapplyPage` after leaving full screen uses the
    // latest values.
    m_lastRows = rows;
    m_lastGrid = grid;
    // In full screen only the page is remembered; neither frame nor limits change.
    if (window->isFullScreen()) {
        m_state.currentPage = page;
        return;
    }
    const QScreen* screen = window->screen();
    WindowSizing::Request request;
    request.page = page;
    request.rows = rows;
    request.grid = grid;
    request.frame = window->geometry();
    request.windowScreen = usableArea(screen);
    request.mainScreen = usableArea(QGuiApplication::primaryScreen());
    request.inset = pageInset(window);
    const WindowSizing::Target target = WindowSizing::computeTarget(m_state, request);
    // Every sizing that gets this far bumps the generation, so an older deferred animation or
    // finish handler finds a mismatch and does nothing.
    const qint64 generation = ++m_generation;
    const QRect frame = target.frame.toRect();
    if (frame == window->geometry()) {
        applyLimits(target);
        return;
    }
    if (animated) {
        // Relax the limits so that neither end of the animation is refused.
        const QSize current = window->size();
        // From 800 by 600 towards a target minimum of 600 by 700, the minimum becomes 600 by 600,
        // which admits both the start size and the end size.
        window->setMinimumSize(std::min(current.width(), int(target.minimum.width())),
                               std::min(current.height(), int(target.minimum.height())));
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // The check also covers a window detached before the next turn.
        QTimer::singleShot(0, this, [this, frame, target, generation] {
            if (m_window && m_generation == generation) animate(frame, target, generation);
        });
        return;
    }
    // Limits go first so the previous limits cannot clamp the new frame. Resizes caused by either
    // call are flagged as the controller's own.
    applyLimits(target);
    setFrame(frame);
    if (traceEnabled())
        hvLog("window", QStringLiteral("show %1: wanted %2 got %3 min %4")
                            .arg(pageText(page), rectText(frame), rectText(window->geometry()),
                                 sizeText(window->minimumSize()))
                            .toStdString());
}

// Does nothing until some page has been recorded in the state.
void WindowController::reapplyPage(bool animated) {
    if (m_state.currentPage) showPage(*m_state.currentPage, m_lastRows, m_lastGrid, animated);
}

void WindowController::applyLimits(const WindowSizing::Target& target) {
    if (!m_window) return;
    // Set only for the duration of the calls, so Resize events they raise synchronously are not
    // taken for the user's.
    m_applying = true;
    m_window->setMinimumSize(whole(target.minimum));
    m_window->setMaximumSize(whole(target.maximum));
    m_applying = false;
}

void WindowController::setFrame(const QRect& frame) {
    if (!m_window) return;
    m_applying = true;
    m_window->setGeometry(frame);
    m_applying = false;
}

void WindowController::animate(const QRect& to, const WindowSizing::Target& target, qint64 generation) {
    // Stopping a running animation deletes it, because each one starts with DeleteWhenStopped.
    if (m_animation) m_animation->stop();
    // 300 ms scaled by `Motion::speedFactor`; a duration of zero or less jumps straight to the
    // frame and the limits.
    const int duration = int(300 * Motion::speedFactor());
    if (duration <= 0) {
        setFrame(to);
        applyLimits(target);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    m_animation = animation;
    animation->setStartValue(m_window->geometry());
    animation->setEndValue(to);
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    // The window system's buffer behind the window is made anew whenever the window outgrows it, and kept
    // while the window needs more than half of it: a growing window would get a fresh buffer, and a fresh run
    // of page faults, on every frame. Once a frame is past half the final size, one buffer of that size
    // serves the rest.
    const QSize buffer = to.size().expandedTo(m_window->size());
    // Growing from 600 by 400 to 1000 by 800, the buffer is 1000 by 800. `reserved` starts false,
    // and the store is resized once a frame exceeds 400000 px², for example 800 by 520. When
    // shrinking, the buffer equals the current size, so `reserved` starts true and nothing is
    // resized.
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this, buffer, reserved = buffer == m_window->size()](const QVariant& value) mutable {
                if (!m_window) return;
                const QRect frame = value.toRect();
                if (!reserved && area(frame.size()) * 2 > area(buffer)) {
                    reserved = true;
                    if (QBackingStore* store = m_window->backingStore()) {
                        store->resize(buffer);
                        m_window->update(); // the buffer's pixels no longer match the window
                    }
                }
                setFrame(frame);
            });
    // Final limits only if no newer sizing has started since.
    connect(animation, &QVariantAnimation::finished, this, [this, target, generation] {
        if (m_generation == generation) applyLimits(target);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool WindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window) return false;
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool wasFull = change->oldState() & Qt::WindowFullScreen;
        const bool isFull = m_window->isFullScreen();
        // Entering full screen replaces the page's limits with loose ones, so they cannot hold
        // back the full-screen frame.
        if (isFull && !wasFull) {
            m_window->setMinimumSize(480, 300);
            m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        } else if (wasFull && !isFull) {
            // The window manager restores the frame first; the page's frame follows on the next turn.
            QTimer::singleShot(0, this, [this] { reapplyPage(true); });
        }
    } else if (event->type() == QEvent::Resize) {
        // A trace line for every resize, whether ours or the user's.
        if (traceEnabled()) hvLog("window", "resized → " + rectText(m_window->geometry()).toStdString());
        // A resize that is not ours is the user's: on the sources page its width is kept.
        const bool animating = m_animation && m_animation->state() == QAbstractAnimation::Running;
        // Only a user resize outside an animation and full screen, with a known sources page,
        // updates the remembered sources width; report pages leave it unchanged.
        if (!m_applying && !animating && !m_window->isFullScreen() && m_state.currentPage &&
            !m_state.currentPage->isReport())
            m_state.sourcesWidth = m_window->width();
    }
    return false;
}

} // namespace hv
