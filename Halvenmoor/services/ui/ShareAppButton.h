#pragma once

#include "kit/HoverFade.h"
#include "services/ShareButtonController.h"

#include <QAbstractButton>
#include <QPointer>

class QVariantAnimation;

namespace hv {

class Environment;
class Preferences;
class Scheduler;
class ShareNudge;

/// The toolbar share button: a 30-wide accent circle with the share symbol, tooltip "Share Halvenmoor". A
/// click opens the share panel in a pop-up below it (a second click closes it); it also opens for a
/// suggestion of the share rules and plays their attention shake (the label widens to show "Share" and the
/// icon wiggles). The logic is ShareButtonController; this widget only draws it and tells it when it is on
/// screen. Place it in a page's top strip; `nudge` may be null. Main thread only.
class ShareAppButton final : public QAbstractButton {
    Q_OBJECT
public:
    ShareAppButton(ShareContent content, ShareNudge* nudge, Scheduler& scheduler,
                   const Environment& environment, Preferences& preferences, QWidget* parent = nullptr);
    ~ShareAppButton() override;

    [[nodiscard]] ShareButtonController& controller() { return m_controller; }
    /// The open pop-up, or null.
    [[nodiscard]] QWidget* popup() const { return m_popup; }
    [[nodiscard]] QSize sizeHint() const override;
    /// The width of the expanded label, which a toolbar reserves so that a shake never moves its items.
    [[nodiscard]] static int expandedWidth();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void presentedChanged();

    ShareButtonController m_controller;
    Preferences& m_preferences;
    QPointer<QWidget> m_popup;
    QVariantAnimation* m_wiggle = nullptr;
    double m_angle = 0;
    HoverFade* m_hover = nullptr; // instant: the hover look shows at once
};

} // namespace hv
