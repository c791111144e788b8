/*
 * Drives the share button's state from its own input and from a ShareNudge's signals. Clicks and
 * pop-up closes toggle the presented flag. A pending suggestion is taken only while the button is
 * on screen and closed. An attention signal starts a chain of scheduler callbacks that expands the
 * label, counts wiggles and collapses it. Each callback holds a QPointer, so it does nothing once
 * the button is gone.
 */
#include "services/ShareButtonController.h"

#include "platform/Environment.h"
#include "platform/Scheduler.h"
#include "services/ShareNudge.h"

#include <chrono>

namespace hv {

namespace {

// Timing of the attention shake, in order. With two wiggles: expand at 0, wiggles at 400 and 1250
// ms, collapse at 2650 ms.
constexpr std::chrono::milliseconds firstWiggleAfter{400};
constexpr std::chrono::milliseconds betweenWiggles{850};
constexpr std::chrono::milliseconds collapseAfterLast{1400};
constexpr std::chrono::milliseconds panelAfterShown{1500};

} // namespace

ShareButtonController::ShareButtonController(ShareContent content, ShareNudge* nudge, Scheduler& scheduler,
                                             const Environment& environment, QObject* parent)
    : QObject(parent), m_content(content), m_nudgeSource(nudge), m_scheduler(scheduler),
      m_environment(environment) {
    // Without a source no signal is connected, so the button never takes a suggestion or shakes.
    if (!nudge) return;
    connect(nudge, &ShareNudge::attentionChanged, this, &ShareButtonController::attentionChanged);
    connect(nudge, &ShareNudge::pendingChanged, this, &ShareButtonController::pendingChanged);
}

void ShareButtonController::click() {
    setPresented(!m_presented);
}

void ShareButtonController::popupClosed() {
    setPresented(false);
}

void ShareButtonController::setOnScreen(bool onScreen) {
    if (m_onScreen == onScreen) return;
    m_onScreen = onScreen;
    ++m_shownGeneration; // a wait started by an earlier showing no longer counts
    if (!onScreen || !m_environment.isSet("HV_SHARE_PANEL")) return;
    (void)m_scheduler.schedule(panelAfterShown, [self = QPointer(this), generation = m_shownGeneration] {
        // The wait fires only if the button is still on screen and has not left and come back
        // since; hiding and showing again restarts the 1.5 s count.
        if (self && self->m_onScreen && self->m_shownGeneration == generation) self->setPresented(true);
    });
}

void ShareButtonController::setPresented(bool presented) {
    if (m_presented == presented) return;
    m_presented = presented;
    // Closing forgets the taken suggestion, so the next opening shows the button's own content.
    if (!presented) m_nudge.reset();
    emit presentedChanged();
}

void ShareButtonController::setExpanded(bool expanded) {
    if (m_expanded == expanded) return;
    m_expanded = expanded;
    emit expandedChanged();
}

void ShareButtonController::pendingChanged() {
    if (!m_nudgeSource || !m_onScreen || m_presented) return;
    if (!m_nudgeSource->pending()) return;
    m_nudge = m_nudgeSource->takePending();
    setPresented(true);
}

void ShareButtonController::attentionChanged() {
    // The guard is set here, not when the label expands, so a second request in the same turn is dropped too.
    if (!m_nudgeSource || m_presented || m_expanded || m_shaking) return;
    m_shaking = true;
    // A count below one still plays one wiggle.
    const int times = std::max(m_nudgeSource->attentionShakes(), 1);
    (void)m_scheduler.schedule(std::chrono::milliseconds(0), [self = QPointer(this), times] {
        if (!self) return;
        self->setExpanded(true);
        (void)self->m_scheduler.schedule(firstWiggleAfter, [self, times] {
            if (self) self->wiggleStep(times);
        });
    });
}

void ShareButtonController::wiggleStep(int remaining) {
    ++m_shakes;
    emit shakesChanged();
    if (remaining > 1) {
        (void)m_scheduler.schedule(betweenWiggles, [self = QPointer(this), remaining] {
            if (self) self->wiggleStep(remaining - 1);
        });
        return;
    }
    (void)m_scheduler.schedule(collapseAfterLast, [self = QPointer(this)] {
        if (!self) return;
        self->setExpanded(false);
        // Cleared only after the collapse, so attention arriving at any point during the shake is
        // dropped.
        self->m_shaking = false;
    });
}

} // namespace hv
