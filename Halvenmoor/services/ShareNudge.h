#pragma once

#include "platform/ShareSuggestions.h"
#include "services/RemoteKey.h"
#include "services/ShareContent.h"

#include <QObject>
#include <memory>
#include <optional>

namespace hv {

class Clock;
class Environment;
class Preferences;
class RemoteSettings;
class Scheduler;
class ShareModelQueries;

/// Decides when the app suggests sharing it and when it only draws the eye to the toolbar share button.
///
/// Counts launches and milestones of the all-time freed space, keeps a small record in the user's settings
/// (launches, last shown, shown count, shared, opted out, last milestone), obeys the remote switch and the
/// two remote day counts, waits while a scan runs, and never interrupts the congratulations card. It never
/// opens anything itself: it posts `pending` for the share button to take, and raises `attention` (after
/// setting `attentionShakes`) to ask for a shake. With HV_SHARE_NUDGE in the environment suggestions are
/// forced: the launch rule and the record are skipped and shown suggestions are not counted.
///
/// One per process (shared()); main thread only; delays go through the injected scheduler. Nothing here
/// fails visibly: a refused suggestion is dropped.
class ShareNudge final : public QObject, public ShareSuggestions {
    Q_OBJECT
    Q_PROPERTY(int attention READ attention NOTIFY attentionChanged)
    Q_PROPERTY(int attentionShakes READ attentionShakes NOTIFY attentionShakesChanged)
    Q_PROPERTY(bool suggestionsEnabled READ suggestionsEnabled WRITE setSuggestionsEnabled NOTIFY
                   suggestionsEnabledChanged)
public:
    struct Services {
        std::shared_ptr<Preferences> preferences;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<Scheduler> scheduler;
        std::shared_ptr<Environment> environment;
        std::shared_ptr<RemoteSettings> remote;
        std::shared_ptr<ShareModelQueries> model;
    };

    /// Every service is required. The first instance alive becomes shared().
    explicit ShareNudge(Services services, QObject* parent = nullptr);
    ~ShareNudge() override;

    /// The process's instance; null before one exists.
    [[nodiscard]] static ShareNudge* shared();

    /// A suggestion ready to be shown; the share button takes it with takePending().
    [[nodiscard]] const std::optional<ShareContent>& pending() const { return m_pending; }
    /// Returns the pending suggestion and clears it.
    std::optional<ShareContent> takePending();
    /// Each increase asks the share button to shake attentionShakes() times.
    [[nodiscard]] int attention() const { return m_attention; }
    [[nodiscard]] int attentionShakes() const { return m_attentionShakes; }

    // ShareSuggestions
    /// Once per launch: the second launch and every fifth suggest the app after 4 s; otherwise (or when
    /// refused) two shakes after 1.5 s while the remote switch is on.
    void appDidLaunch() override;
    /// Counts a raised card as shown, records a new milestone (10, 50, 100, 250, 500 GB) and suggests it
    /// after 1.5 s unless the card is up; then five shakes after 0.6 s while the remote switch is on.
    void didRecover(uint64_t totalRecovered, bool cardRaised) override;
    [[nodiscard]] bool suggestionsEnabled() const override;
    void setSuggestionsEnabled(bool enabled) override;

    /// Asks for `shakes` shakes after `delaySeconds`.
    void pulseAttention(double delaySeconds, int shakes);
    /// Whether the remote settings switch share suggestions (and their shakes) on.
    [[nodiscard]] bool remoteSwitchOn() const;
    /// Starts a suggestion of `content` shown after `delaySeconds` once no scan runs; false when the rule
    /// refuses it now (never when forced).
    bool suggest(const ShareContent& content, double delaySeconds);

    /// The rule: not opted out, remote switch on, never shared, at least two launches, at most five shown,
    /// and min days (at least 1) since the last one. Resets the shown count first when due.
    [[nodiscard]] bool shouldSuggest();
    /// Sets the shown count to 0 once reset days (at least 1) have passed since the last suggestion.
    void resetShownCountIfDue();
    /// Records one suggestion shown now.
    void markShown();

signals:
    void pendingChanged();
    void attentionChanged();
    void attentionShakesChanged();
    void suggestionsEnabledChanged();

private:
    [[nodiscard]] bool forced() const;
    [[nodiscard]] double remoteDays(RemoteKey key) const;
    [[nodiscard]] int64_t storedInt(const char* key) const;
    [[nodiscard]] std::optional<double> secondsSinceLastShown() const;
    void runSuggestion(ShareContent content, bool forced);

    Services m_services;
    std::optional<ShareContent> m_pending;
    int m_attention = 0;
    int m_attentionShakes = 2;
};

} // namespace hv
