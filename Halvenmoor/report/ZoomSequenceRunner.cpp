/*
 * Plays a scripted zoom run from the environment. start() parses HV_ZOOM_SEQUENCE and schedules
 * the first step after the interval. Each run of a step queues the following one before it applies
 * the step to the report model or the app model. The report is held weakly: once it is gone, a due
 * step ends the run without scheduling more. The app is held by QPointer, so app-side steps are
 * skipped once it is gone.
 */
#include "report/ZoomSequenceRunner.h"

#include "layout/SunburstSegment.h"
#include "model/AppModel.h"
#include "model/Source.h"
#include "platform/Environment.h"
#include "platform/Scheduler.h"
#include "report/ReportModel.h"
#include "tree/FileTree.h"

namespace hv {

ZoomSequenceRunner::ZoomSequenceRunner(std::weak_ptr<ReportModel> report, QPointer<AppModel> app,
                                       Scheduler& scheduler, std::function<void()> attention)
    : m_report(std::move(report)), m_app(std::move(app)), m_scheduler(scheduler),
      m_attention(std::move(attention)) {}

ZoomSequenceRunner::~ZoomSequenceRunner() {
    cancel();
}

void ZoomSequenceRunner::start(const Environment& environment) {
    // Cancels any pending step and clears earlier steps, so calling start() again restarts the
    // script from its first step.
    cancel();
    m_steps.clear();
    m_next = 0;
    const std::optional<QByteArray> script = environment.value("HV_ZOOM_SEQUENCE");
    // Without HV_ZOOM_SEQUENCE nothing is scheduled and the interval is never read.
    if (!script) return;
    m_interval = ZoomSequence::interval(environment.value("HV_ZOOM_INTERVAL"));
    for (const QString& text : ZoomSequence::split(QString::fromUtf8(*script)))
        m_steps.push_back(ZoomSequence::parse(text));
    scheduleNext();
}

void ZoomSequenceRunner::cancel() {
    m_pending.cancel();
}

void ZoomSequenceRunner::scheduleNext() {
    // Past the last step nothing is scheduled, which ends the run.
    if (m_next >= m_steps.size()) return;
    // The pending task is cancelled with the runner, so `this` is alive whenever it runs.
    m_pending = m_scheduler.schedule(m_interval, [this] { runNext(); });
}

void ZoomSequenceRunner::runNext() {
    const std::shared_ptr<ReportModel> report = m_report.lock();
    // A report that is gone stops the run here, since no further step gets scheduled.
    if (!report || m_next >= m_steps.size()) return;
    const ZoomSequence::Step step = m_steps[m_next++];
    // The next wait is set up before the step runs: a step that leaves the page cancels it.
    scheduleNext();
    run(step, *report);
}

void ZoomSequenceRunner::run(const ZoomSequence::Step& step, ReportModel& report) {
    using Kind = ZoomSequence::Kind;
    const FileTree& tree = report.tree();
    const auto resolved = [&] { return ZoomSequence::resolve(tree, report.focus(), step.path); };
    // An empty id is passed when the report has no source.
    const std::string sourceId = report.source() ? report.source()->id() : std::string();
    switch (step.kind) {
    case Kind::zoomOut:
        report.zoomOut();
        break;
    case Kind::quickAdmin:
        if (m_app) m_app->rescanRestrictedAsAdmin(sourceId);
        break;
    case Kind::hover:
        report.setChartHover(SegmentKey::node(resolved()));
        break;
    case Kind::attention:
        if (m_attention) m_attention();
        break;
    case Kind::congrats:
        if (m_app) m_app->setCongratulations(congratulationsBytes);
        break;
    case Kind::home:
        if (m_app) m_app->setPage(AppModel::Page::sources());
        break;
    case Kind::rescan:
        if (m_app) m_app->rescan(sourceId);
        break;
    case Kind::smaller: {
        // Runs only when the current layout has a smaller-objects segment for the focused node.
        if (const auto segment = report.layout().segment(SegmentKey::smaller(report.focus())))
            report.openSmallerObjects(*segment);
        break;
    }
    case Kind::hidden:
        report.setShowsHiddenInfo(true);
        break;
    case Kind::empty:
        // Needs the app model, since the deletion mode comes from it.
        if (m_app) report.startDeletion(m_app->deletionMode());
        break;
    case Kind::collect:
        report.collect(resolved());
        break;
    case Kind::uncollect:
        report.uncollect(resolved());
        break;
    case Kind::open: {
        const NodeRef node = resolved();
        // Only a folder, or the root, is navigated to. A path that resolves to a file does
        // nothing.
        if (tree.isDirectory(node) || node == tree.root()) report.navigate(node, std::nullopt, true);
        break;
    }
    }
}

} // namespace hv
