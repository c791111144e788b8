/*
 * Decides when to suggest sharing and when to ask for attention, keeping its counters in
 * preferences. Launches and recoveries call in. suggest checks shouldSuggest; after a delay,
 * runSuggestion waits out any scan, checks again and posts the content as pending. markShown then
 * records the time and count that later checks read. The remote switch and day limits come from
 * RemoteSettings. HV_SHARE_NUDGE bypasses the suggestion rules, and a forced suggestion is not
 * recorded. Attention pulses only set the wanted shake count and bump a counter after a delay.
 */
#include "services/ShareNudge.h"

#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"
#include "services/RemoteSettings.h"
#include "services/ShareModelQueries.h"
#include "services/ShareNudgeKeys.h"

#include <QDateTime>
#include <QPointer>
#include <chrono>
#include <cmath>

namespace hv {

namespace {

// Set by the first instance constructed and cleared only when that instance is destroyed; later
// instances do not replace it.
ShareNudge* sharedInstance = nullptr;

QString key(const char* name) {
    return QString::fromLatin1(name);
}

std::chrono::milliseconds ms(double seconds) {
    // The negated test also turns NaN and negative delays into 0; 1.5 becomes 1500 ms.
    if (!(seconds > 0)) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

constexpr double secondsPerDay = 86'400;
constexpr int64_t milestonesGB[] = {500, 250, 100, 50, 10};

} // namespace

ShareNudge::ShareNudge(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    if (!sharedInstance) sharedInstance = this;
}

ShareNudge::~ShareNudge() {
    if (sharedInstance == this) sharedInstance = nullptr;
}

ShareNudge* ShareNudge::shared() {
    return sharedInstance;
}

std::optional<ShareContent> ShareNudge::takePending() {
    std::optional<ShareContent> taken = std::exchange(m_pending, std::nullopt);
    if (taken) emit pendingChanged();
    return taken;
}

bool ShareNudge::forced() const {
    return m_services.environment->isSet("HV_SHARE_NUDGE");
}

bool ShareNudge::remoteSwitchOn() const {
    return m_services.remote->boolValue(RemoteKey::shareSuggestionsEnabled);
}

double ShareNudge::remoteDays(RemoteKey which) const {
    const double days = m_services.remote->doubleValue(which);
    // A remote value of 0.5, or a negative one, becomes one day.
    return days >= 1 ? days : 1; // also NaN
}

int64_t ShareNudge::storedInt(const char* name) const {
    const auto value = m_services.preferences->doubleValue(key(name));
    if (!value) return 0;
    // Only an outside edit can store something this far off; clamp rather than overflow.
    return static_cast<int64_t>(std::clamp(*value, -1e15, 1e15));
}

std::optional<double> ShareNudge::secondsSinceLastShown() const {
    const auto last = m_services.preferences->dateValue(key(ShareNudgeKeys::lastShown));
    if (!last || !last->isValid()) return std::nullopt;
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_services.clock->wallNow().time_since_epoch())
            .count();
    // A wall clock set back before the stored time gives a negative result, which is below every
    // day threshold.
    return double(now - last->toMSecsSinceEpoch()) / 1000.0;
}

void ShareNudge::appDidLaunch() {
    const int64_t n = storedInt(ShareNudgeKeys::launches) + 1;
    m_services.preferences->setValue(key(ShareNudgeKeys::launches), qlonglong(n));
    if (forced()) {
        (void)suggest(ShareContent::app(), 4);
        return;
    }
    // Launches 2, 5, 10, 15 and so on try an app suggestion four seconds later. Other launches, or
    // ones where suggest declines, pulse attention instead if the remote switch is on.
    if ((n == 2 || n % 5 == 0) && suggest(ShareContent::app(), 4)) return;
    if (remoteSwitchOn()) pulseAttention(1.5, 2);
}

void ShareNudge::didRecover(uint64_t totalRecovered, bool cardRaised) {
    if (cardRaised) markShown();
    int64_t milestone = 0;
    for (const int64_t gb : milestonesGB)
        if (totalRecovered >= uint64_t(gb) * 1'000'000'000ULL) {
            milestone = gb;
            break;
        }
    // A negative stored value (an outside edit) reads as none reached yet.
    const int64_t last = std::max<int64_t>(storedInt(ShareNudgeKeys::lastMilestoneGB), 0);
    // Each milestone is recorded once: with 100 stored, a later total of 200 GB suggests nothing
    // until 250 GB. When the card was raised, the milestone is recorded but not suggested, and
    // markShown above already counted the card as a showing.
    if (milestone > last) {
        m_services.preferences->setValue(key(ShareNudgeKeys::lastMilestoneGB), qlonglong(milestone));
        if (!cardRaised) (void)suggest(ShareContent::milestone(totalRecovered), 1.5);
    }
    if (remoteSwitchOn()) pulseAttention(0.6, 5);
}

bool ShareNudge::suggestionsEnabled() const {
    return !m_services.preferences->boolValue(key(ShareNudgeKeys::optedOut)).value_or(false);
}

void ShareNudge::setSuggestionsEnabled(bool enabled) {
    const bool was = suggestionsEnabled();
    m_services.preferences->setValue(key(ShareNudgeKeys::optedOut), !enabled);
    if (was != enabled) emit suggestionsEnabledChanged();
}

void ShareNudge::pulseAttention(double delaySeconds, int shakes) {
    (void)m_services.scheduler->schedule(ms(delaySeconds), [self = QPointer(this), shakes] {
        if (!self) return;
        if (self->m_attentionShakes != shakes) {
            self->m_attentionShakes = shakes;
            emit self->attentionShakesChanged();
        }
        // The count is written first, so an observer of attention reads the one meant for this pulse.
        ++self->m_attention;
        emit self->attentionChanged();
    });
}

bool ShareNudge::suggest(const ShareContent& content, double delaySeconds) {
    const bool isForced = forced();
    // Checked now to decide whether to schedule at all, and checked again when the suggestion
    // runs.
    if (!isForced && !shouldSuggest()) return false;
    (void)m_services.scheduler->schedule(ms(delaySeconds), [self = QPointer(this), content, isForced] {
        if (self) self->runSuggestion(content, isForced);
    });
    return true;
}

void ShareNudge::runSuggestion(ShareContent content, bool isForced) {
    // While a scan is running, the suggestion is retried every second, with no limit, until
    // scanning stops.
    if (m_services.model->isScanning()) {
        (void)m_services.scheduler->schedule(std::chrono::seconds(1),
                                             [self = QPointer(this), content, isForced] {
                                                 if (self) self->runSuggestion(content, isForced);
                                             });
        return;
    }
    if (!isForced && !shouldSuggest()) return;
    // An unread pending suggestion is never overwritten, and none is posted while the
    // congratulations card is up.
    if (m_pending || m_services.model->showsCongratulationsCard()) return;
    m_pending = content;
    emit pendingChanged();
    if (!isForced) markShown();
}

bool ShareNudge::shouldSuggest() {
    resetShownCountIfDue();
    const Preferences& p = *m_services.preferences;
    if (p.boolValue(key(ShareNudgeKeys::optedOut)).value_or(false)) return false;
    if (!remoteSwitchOn()) return false;
    if (p.boolValue(key(ShareNudgeKeys::shared)).value_or(false)) return false;
    if (storedInt(ShareNudgeKeys::launches) < 2) return false;
    // The count reaches six after six showings, blocking further ones until resetShownCountIfDue
    // clears it.
    if (storedInt(ShareNudgeKeys::shownCount) > 5) return false;
    const auto since = secondsSinceLastShown();
    // Never shown before: no wait applies.
    if (!since) return true;
    return *since >= remoteDays(RemoteKey::shareSuggestionMinDays) * secondsPerDay;
}

void ShareNudge::resetShownCountIfDue() {
    const auto since = secondsSinceLastShown();
    // With the default of 10 days, a last showing 10 or more days ago resets the count to 0.
    if (since && *since >= remoteDays(RemoteKey::shareSuggestionResetDays) * secondsPerDay)
        m_services.preferences->setValue(key(ShareNudgeKeys::shownCount), qlonglong(0));
}

void ShareNudge::markShown() {
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_services.clock->wallNow().time_since_epoch())
            .count();
    m_services.preferences->setValue(key(ShareNudgeKeys::lastShown),
                                     QDateTime::fromMSecsSinceEpoch(now, Qt::UTC));
    m_services.preferences->setValue(key(ShareNudgeKeys::shownCount),
                                     qlonglong(storedInt(ShareNudgeKeys::shownCount) + 1));
}

} // namespace hv
