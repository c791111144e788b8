#pragma once

#include "kit/HoverFade.h"
#include "look/Spring.h"
#include "services/ShareButtonController.h"

#include <QAbstractButton>
#include <QPointer>

class QVariantAnimation;
class Tween;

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
///
/// The label widens on the expand spring and narrows on the collapse spring (on the frame clock; at once when
/// animations are off); its width, the icon's place and the colours follow the spring. The "Share" text comes
/// in with the expand spring, growing from 0.6 of its size about its leading edge as it fades in, and goes
/// with a 0.1 s ease-out fade.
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
    /// How far past expandedWidth() the expand spring carries the label for a moment: room a toolbar keeps
    /// beside the reserve so that the overshoot moves nothing either.
    [[nodiscard]] static int overshootRoom();

    /// How expanded the label is drawn now: 0 collapsed, 1 expanded (the springs pass their end briefly).
    [[nodiscard]] double expansion() const;
    /// The "Share" text's opacity (0 = not drawn) and its scale about its leading edge, now.
    [[nodiscard]] double textOpacity() const;
    [[nodiscard]] double textScale() const;

    static constexpr Spring expandSpring{0.45, 0.72};
    static constexpr Spring collapseSpring{0.5, 0.86};
    static constexpr double textExitSeconds = 0.1;
    static constexpr double textEntryScale = 0.6;

signals:
    /// The label's drawn expansion moved (every frame of a spring).
    void expansionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void presentedChanged();
    void expandedChanged();
    [[nodiscard]] static int widthAt(double expansion);

    ShareButtonController m_controller;
    Preferences& m_preferences;
    QPointer<QWidget> m_popup;
    QVariantAnimation* m_wiggle = nullptr;
    double m_angle = 0;
    Tween* m_expansion = nullptr;
    Tween* m_textExit = nullptr; // the text's opacity on its way out
    bool m_textLeaving = false;  // the label collapses: the text fades out at the scale it had
    double m_textLeavingScale = 1;
    HoverFade* m_hover = nullptr; // instant: the hover look shows at once
};

} // namespace hv
