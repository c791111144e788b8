#pragma once

#include "platform/ScheduledTask.h"
#include "report/ZoomSequence.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

namespace hv {

class AppModel;
class Environment;
class ReportModel;
class Scheduler;

/// Plays HV_ZOOM_SEQUENCE against one report: before each step it waits HV_ZOOM_INTERVAL on the scheduler,
/// then runs the step on the main thread. The report is held weakly and the app model through a guarded
/// pointer: a step whose report is gone ends the run. A cancelled run (the page was left, or cancel()) runs
/// no further step, ever; destroying the runner cancels it. The scheduler must outlive the runner.
class ZoomSequenceRunner {
public:
    /// `attention` asks the share button to shake 5 times when the remote switch allows it; none: nothing.
    ZoomSequenceRunner(std::weak_ptr<ReportModel> report, QPointer<AppModel> app, Scheduler& scheduler,
                       std::function<void()> attention = {});
    ~ZoomSequenceRunner();
    ZoomSequenceRunner(const ZoomSequenceRunner&) = delete;
    ZoomSequenceRunner& operator=(const ZoomSequenceRunner&) = delete;

    /// Reads the environment once and starts the run from its first step (a run already going is cancelled
    /// first). Without HV_ZOOM_SEQUENCE or with no steps nothing happens.
    void start(const Environment& environment);
    /// No remaining step runs.
    void cancel();
    /// A step is still to come.
    [[nodiscard]] bool isRunning() const { return m_pending.isPending(); }

    /// The congratulations step's byte count.
    static constexpr uint64_t congratulationsBytes = 10'700'000'000;

private:
    void scheduleNext();
    void runNext();
    void run(const ZoomSequence::Step& step, ReportModel& report);

    std::weak_ptr<ReportModel> m_report;
    QPointer<AppModel> m_app;
    Scheduler& m_scheduler;
    std::function<void()> m_attention;
    std::vector<ZoomSequence::Step> m_steps;
    size_t m_next = 0;
    std::chrono::milliseconds m_interval = ZoomSequence::defaultInterval;
    ScheduledTask m_pending;
};

} // namespace hv
