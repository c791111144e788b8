#pragma once

#include "platform/ScheduledTask.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace hv {

class Scheduler;
class SourceRow;

/// Keeps the scan ages in the rows' subtitles ("scanned 5 minutes ago") current as time passes. One call
/// is scheduled, for the next moment the age text of a row in sight changes, and then only the rows in
/// sight are computed again (each repaints only when its text changed). The wait is at most a minute, so
/// that a suspend or a change of the wall clock is caught up with soon. Rows out of sight are brought up
/// to date when they come into sight: the owner calls refresh() when it scrolls, resizes or shows.
/// Main thread only.
class ScanAgeTicker : public QObject {
    Q_OBJECT
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;

    /// Schedules through `scheduler` and measures ages against `now`.
    ScanAgeTicker(std::shared_ptr<Scheduler> scheduler, Now now, QObject* parent = nullptr);
    ~ScanAgeTicker() override;

    /// The rows to keep current (the ticker does not own them; deleted rows drop out); refreshes them
    /// later, once they are placed.
    void setRows(const std::vector<SourceRow*>& rows);
    /// Computes the ages of the rows in sight again and schedules the next tick: none while no row in
    /// sight has a scan date.
    void refresh();
    /// refresh() once the events queued now are handled (after the layout has placed new rows).
    void refreshLater();
    /// Cancels the pending tick (the page is hidden); refresh() starts again.
    void stop();

    /// The delay of the pending tick; nothing when none is pending.
    [[nodiscard]] std::optional<std::chrono::milliseconds> pendingDelay() const;

    /// The longest wait between two ticks.
    static constexpr std::chrono::milliseconds longestWait{60'000};

private:
    std::shared_ptr<Scheduler> m_scheduler;
    Now m_now;
    std::vector<QPointer<SourceRow>> m_rows;
    ScheduledTask m_tick;
    std::chrono::milliseconds m_delay{0};
    bool m_refreshQueued = false;
    std::vector<QMetaObject::Connection> m_sourceConnections;
};

} // namespace hv
