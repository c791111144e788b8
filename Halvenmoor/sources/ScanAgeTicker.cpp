/*
 * Keeps the scan-age subtitles of visible source rows current. Each refresh updates them and
 * schedules one tick for the soonest moment any shown age text changes, capped at longestWait.
 * setRows replaces the rows and connects each source's date signals to refresh. refreshLater
 * merges requests into one queued refresh. Every refresh cancels the pending tick before
 * scheduling the next.
 */
#include "sources/ScanAgeTicker.h"

#include "model/Source.h"
#include "platform/Scheduler.h"
#include "sources/SourceRow.h"
#include "sources/SourceTexts.h"

namespace hv {

namespace {

// A hidden row, or one shown but scrolled out or fully covered, has an empty visible region and is
// skipped.
bool inSight(const SourceRow& row) {
    return row.isVisible() && !row.visibleRegion().isEmpty();
}

} // namespace

ScanAgeTicker::ScanAgeTicker(std::shared_ptr<Scheduler> scheduler, Now now, QObject* parent)
    : QObject(parent), m_scheduler(std::move(scheduler)), m_now(std::move(now)) {}

ScanAgeTicker::~ScanAgeTicker() {
    stop();
}

void ScanAgeTicker::setRows(const std::vector<SourceRow*>& rows) {
    // Old connections are dropped first, so a source listed again does not trigger refresh twice.
    for (const QMetaObject::Connection& c : m_sourceConnections)
        disconnect(c);
    m_sourceConnections.clear();
    m_rows.assign(rows.begin(), rows.end());
    // A new scan date (a scan ended, a saved scan appeared) may need an earlier tick than the pending one.
    for (SourceRow* row : rows)
        for (auto signal : {&Source::scanDateChanged, &Source::savedInfoChanged})
            m_sourceConnections.push_back(
                connect(row->source().get(), signal, this, &ScanAgeTicker::refresh));
    // The old tick is cancelled at once, while the refresh itself runs later from the event loop.
    stop();
    refreshLater();
}

void ScanAgeTicker::refreshLater() {
    // A refresh already queued covers this request, so repeated calls before the loop runs give
    // one refresh.
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshQueued = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void ScanAgeTicker::refresh() {
    stop();
    if (!m_scheduler) return;
    const auto now = m_now();
    // wait becomes the smallest delay over visible rows that have a date. For example, rows
    // changing in 40 s and in 5 min give 40 s.
    std::optional<std::chrono::milliseconds> wait;
    for (const QPointer<SourceRow>& row : m_rows) {
        if (!row || !inSight(*row)) continue;
        row->refreshSubtitle();
        if (const auto date = SourceTexts::scanAgeDate(*row->source())) {
            const auto until = SourceTexts::untilAgeTextChanges(now - *date);
            wait = std::min(wait.value_or(until), until);
        }
    }
    // With no visible dated row, nothing is scheduled until setRows or a source signal calls
    // refresh again.
    if (!wait) return;
    m_delay = std::min(*wait, longestWait);
    // The callback checks a QPointer, so a tick that fires after this object is destroyed does
    // nothing.
    QPointer<ScanAgeTicker> self(this);
    m_tick = m_scheduler->schedule(m_delay, [self] {
        if (self) self->refresh();
    });
}

void ScanAgeTicker::stop() {
    m_tick.cancel();
}

std::optional<std::chrono::milliseconds> ScanAgeTicker::pendingDelay() const {
    // The stored delay is reported only while the tick is still pending.
    if (!m_tick.isPending()) return std::nullopt;
    return m_delay;
}

} // namespace hv
