#pragma once

#include "services/ShareContent.h"

#include <QObject>
#include <QPointer>
#include <optional>

namespace hv {

class Environment;
class Scheduler;
class ShareNudge;

/// The logic of the toolbar share button, apart from its look: whether its pop-up is open and with what,
/// whether its label is expanded, and how many wiggles it has played.
///
/// It carries out the share rules' two requests: a posted suggestion opens the pop-up (taking it, so
/// `pending` reads none at once) and an attention change plays a shake: expand, after 0.4 s one wiggle every
/// 0.85 s, collapse 1.4 s after the last (5.2 s for five wiggles). Only changes count, never the values
/// present when the button was made. A button that is not on screen neither takes a suggestion nor opens on
/// the HV_SHARE_PANEL timer, so a hidden page never steals a suggestion. A shake is guarded from the moment
/// it is asked for, so two requests in one turn give one shake; a request while the pop-up is open or a shake
/// runs is dropped. Main thread only; time goes through the scheduler.
class ShareButtonController final : public QObject {
    Q_OBJECT
public:
    /// `nudge` may be null (no suggestions, no shakes); `content` is what a click shares.
    ShareButtonController(ShareContent content, ShareNudge* nudge, Scheduler& scheduler,
                          const Environment& environment, QObject* parent = nullptr);

    [[nodiscard]] bool isPresented() const { return m_presented; }
    [[nodiscard]] bool isExpanded() const { return m_expanded; }
    /// Wiggles played so far; each increase plays one.
    [[nodiscard]] int shakes() const { return m_shakes; }
    /// The content and nudge flag of the panel to show while presented.
    [[nodiscard]] ShareContent panelContent() const { return m_nudge.value_or(m_content); }
    [[nodiscard]] bool panelIsNudge() const { return m_nudge.has_value(); }

    /// A click: opens the pop-up, or closes it when open.
    void click();
    /// The pop-up was closed by any means (a click outside, Escape).
    void popupClosed();
    /// The button came on screen (true) or left it (false). Coming on screen starts the HV_SHARE_PANEL wait.
    void setOnScreen(bool onScreen);

    /// The wiggle track: (angle in degrees, segment length in ms), played from 0°.
    static constexpr std::pair<double, int> wiggle[] = {{-18, 70}, {16, 90}, {-12, 90},
                                                        {9, 80},   {-5, 70}, {0, 70}};

signals:
    void presentedChanged();
    void expandedChanged();
    void shakesChanged();

private:
    void attentionChanged();
    void pendingChanged();
    void setPresented(bool presented);
    void setExpanded(bool expanded);
    void wiggleStep(int remaining);

    ShareContent m_content;
    QPointer<ShareNudge> m_nudgeSource;
    Scheduler& m_scheduler;
    const Environment& m_environment;
    bool m_presented = false;
    bool m_expanded = false;
    bool m_shaking = false;
    bool m_onScreen = false;
    int m_shakes = 0;
    int m_shownGeneration = 0;
    std::optional<ShareContent> m_nudge;
};

} // namespace hv
