#pragma once

#include "model/AppModel.h"
#include "shell/WindowSizing.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace hv {

/// Sizes the main window for the page it shows (WindowSizing's rules) and keeps the state those rules
/// remember. Changes of frame are animated when asked (0.3 s, ease-in-out) on the next turn of the event
/// loop; a newer call cancels an animation that has not started and keeps an older one from setting its
/// limits when it ends. Full screen suspends all of it until the window leaves full screen. A resize by the
/// user on the sources page becomes the width that page keeps. Main thread only; the window is not owned.
class WindowController : public QObject {
    Q_OBJECT
public:
    explicit WindowController(QObject* parent = nullptr);
    ~WindowController() override;

    /// Adopts the top-level `window` (nothing when it is already adopted): watches its full-screen changes
    /// and the user's resizes.
    void attachWindow(QWidget* window);
    [[nodiscard]] QWidget* window() const { return m_window; }

    /// Sizes the window for `page`. `rows`: the number of sources; `grid`: the sources page shows the
    /// compact grid. Does nothing without a window; in full screen only the page is remembered.
    void showPage(const AppModel::Page& page, qint64 rows, bool grid, bool animated);
    /// showPage again with the last page, rows and grid flag; nothing before the first showPage.
    void reapplyPage(bool animated);

    [[nodiscard]] const WindowSizing::State& sizing() const { return m_state; }
    /// The height `window` shows above its page: the menu bar its layout holds, unless the desktop shows
    /// that bar outside the window; 0 for a window without one.
    [[nodiscard]] static int pageInset(const QWidget* window);
    /// Counts the calls that reached the frame step.
    [[nodiscard]] qint64 resizeGeneration() const { return m_generation; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLimits(const WindowSizing::Target& target);
    void setFrame(const QRect& frame);
    void animate(const QRect& to, const WindowSizing::Target& target, qint64 generation);
    [[nodiscard]] std::optional<QRectF> usableArea(const QScreen* screen) const;

    QPointer<QWidget> m_window;
    WindowSizing::State m_state;
    qint64 m_lastRows = 1;
    bool m_lastGrid = false;
    qint64 m_generation = 0;
    bool m_applying = false;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace hv
