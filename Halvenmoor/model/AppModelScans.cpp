// AppModel's scans: starting, cancelling and finishing a scan of a source, the progress poller, the report
// model of each tree, and the one door through which every finished tree reaches a source.
#include "model/AppModel.h"

#include "base/ErrnoText.h"
#include "model/LiveUpdaterFactory.h"
#include "model/LiveUpdaterHandle.h"
#include "model/ReportFactory.h"
#include "model/ReportHandle.h"
#include "model/ScanRunner.h"
#include "model/ScanSettings.h"
#include "platform/BackgroundJob.h"
#include "platform/BackgroundPool.h"
#include "platform/Clock.h"
#include "platform/ErrorRecorder.h"
#include "platform/Log.h"
#include "platform/ScanEngine.h"
#include "platform/Scheduler.h"
#include "scan/DiskScanner.h"

#include <QPointer>
#include <algorithm>

namespace hv {

namespace {

constexpr std::chrono::milliseconds pollPeriod{100};
constexpr double polledProgressCap = 0.98;

/// What a scan captures when it starts.
struct ScanJob {
    std::string sourceId;
    std::weak_ptr<Source> source;
    QPointer<AppModel> model;
    int workerCount = 1;
    /// Bytes a volume scan is expected to count; none for a folder (its progress stays indeterminate).
    std::optional<double> expectedBytes;
    uint64_t generation = 0;
    CancellationToken task;
    /// What was born before it existed before the scan read anything (ObjectStamp::birthDivide).
    std::chrono::system_clock::time_point started;

    [[nodiscard]] bool isCurrent() const { return model && model->jobs().isCurrent(sourceId, generation); }
};

/// Copies the scanner's byte count into the source's progress every 100 ms until cancelled, or until its
/// job is no longer current.
class ProgressPoller : public std::enable_shared_from_this<ProgressPoller> {
public:
    ProgressPoller(ScanJob job, std::shared_ptr<DiskScanner> scanner, std::shared_ptr<Scheduler> scheduler)
        : m_job(std::move(job)), m_scanner(std::move(scanner)), m_scheduler(std::move(scheduler)) {}

    void start() { scheduleNext(); }
    void cancel() {
        m_cancelled = true;
        m_next.cancel();
    }

private:
    void scheduleNext() {
        m_next = m_scheduler->schedule(pollPeriod, [weak = weak_from_this()] {
            if (const std::shared_ptr<ProgressPoller> self = weak.lock()) self->poll();
        });
    }
    void poll() {
        if (m_cancelled || !m_job.isCurrent()) return;
        if (const std::shared_ptr<Source> source = m_job.source.lock(); source && m_job.expectedBytes)
            source->setProgress(std::min(double(m_scanner->progress().byteCount()) / *m_job.expectedBytes,
                                         polledProgressCap));
        scheduleNext();
    }

    ScanJob m_job;
    std::shared_ptr<DiskScanner> m_scanner;
    std::shared_ptr<Scheduler> m_scheduler;
    ScheduledTask m_next;
    bool m_cancelled = false;
};

std::string fixedMountsText(const std::map<std::string, uint64_t>& mounts) {
    std::string text = "[";
    for (const auto& [path, bytes] : mounts) {
        if (text.size() > 1) text += ", ";
        text += path + ": " + std::to_string(bytes);
    }
    return text + "]";
}

QString textOf(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

/// The end of a scan, on the main thread. A job that is no longer current writes nothing (it only lets go
/// of its own scanner).
void finishScan(const ScanJob& job, const std::shared_ptr<ProgressPoller>& poller,
                const std::shared_ptr<DiskScanner>& scanner, std::unique_ptr<FileTree> tree,
                std::exception_ptr error) {
    poller->cancel();
    AppModel* model = job.model.data();
    const std::shared_ptr<Source> source = job.source.lock();
    if (!model || !job.isCurrent()) {
        if (source && source->scanner() == scanner) source->setScanner(nullptr);
        return;
    }
    if (tree) {
        if (!source) return;
        TreeArrival arrival;
        arrival.origin = TreeArrival::Origin::scan;
        arrival.tree = std::move(tree);
        arrival.scanDate = model->services().clock->wallNow();
        arrival.recordedSince = job.started;
        arrival.restrictedCount = int64_t(scanner->progress().restrictedCount());
        arrival.restrictedPaths = scanner->progress().restrictedPaths();
        model->showTree(source, std::move(arrival));
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const ScanError& e) {
        // The root's path is on the card already; the message is the system's text alone.
        if (source)
            source->setState(e.kind() == ScanError::Kind::cannotOpen
                                 ? Source::State::failed(textOf(errnoText(e.errorNumber())))
                                 : Source::State::idle());
    } catch (const std::exception& e) {
        model->services().errors->recordError(textOf(e.what()), QStringLiteral("scan"));
        if (source) source->setState(Source::State::failed(textOf(e.what())));
    } catch (...) {
        const QString text = QStringLiteral("unknown error");
        model->services().errors->recordError(text, QStringLiteral("scan"));
        if (source) source->setState(Source::State::failed(text));
    }
    if (source) source->setScanner(nullptr);
}

/// Runs the scanner once the accounting is known, on the main thread.
void runScanner(AppModel& model, const ScanJob& job, const ContainerAccounting& accounting) {
    auto scanner =
        std::make_shared<DiskScanner>(job.sourceId, scanSettings(job.sourceId, job.workerCount, accounting));
    const std::shared_ptr<Source> source = job.source.lock();
    if (job.task.isCancelled()) {
        if (source) source->setState(Source::State::idle());
        return;
    }
    if (traceEnabled())
        hvLog("scan " + job.sourceId, std::to_string(job.workerCount) + " workers, fixed mounts " +
                                          fixedMountsText(accounting.fixedSizeMountPoints) +
                                          ", other volumes " +
                                          std::to_string(accounting.otherVolumes.size()) +
                                          (model.updatesLive() ? ", followed once scanned" : ""));
    if (source) {
        source->setScanner(scanner);
        source->setAccounting(accounting);
    }
    auto poller = std::make_shared<ProgressPoller>(job, scanner, model.services().scheduler);
    poller->start();
    model.services().scanEngine->start(
        scanner, [job, poller, scanner](std::unique_ptr<FileTree> tree, std::exception_ptr error) {
            postToMain([job, poller, scanner, tree = std::move(tree), error]() mutable {
                finishScan(job, poller, scanner, std::move(tree), error);
            });
        });
}

} // namespace

void AppModel::scan(const std::string& sourceId) {
    const std::shared_ptr<Source> s = source(sourceId);
    if (!s) return;
    if (m_services.scans) return m_services.scans->scan(*this, s);
    startScan(s);
}

void AppModel::startScan(const std::shared_ptr<Source>& s) {
    if (s->state().is(Source::State::Case::scanning)) return;
    stopUpdater(s->id());
    s->setState(Source::State::scanning());
    const VolumeInfo* volume = s->kind().volumeInfo();
    s->setProgress(volume ? std::optional<double>(0.0) : std::nullopt);

    ScanJob job;
    job.sourceId = s->id();
    job.source = s;
    job.model = this;
    // Waits a few milliseconds: what is born from then on may stand where the tree records another object.
    job.started = ObjectStamp::birthDivide();
    if (volume)
        job.expectedBytes = double(std::max<int64_t>(volume->totalCapacity - volume->availableCapacity, 1));
    const std::optional<VolumeInfo> found =
        volume ? std::optional<VolumeInfo>(*volume) : m_services.scanEngine->volumeContaining(s->id());
    job.workerCount = found ? found->recommendedWorkerCount() : ScanOptions::defaultWorkerCount();
    // A scan started while another job of the source still runs (rescan) replaces that job.
    abandonJobs(s);
    job.generation = m_jobs.begin(s->id());
    s->setScanTask(job.task);

    if (!volume) {
        postToMain(QPointer<AppModel>(this), [job](AppModel& model) {
            if (job.isCurrent()) runScanner(model, job, ContainerAccounting::empty());
        });
        return;
    }
    // The accounting may read much of /sys and is not cancelled with the scan; its result is dropped when
    // the job is no longer current.
    runInBackground(
        BackgroundPool::interactive(), QPointer<AppModel>(this),
        [engine = m_services.scanEngine, id = s->id()] { return engine->accounting(id); },
        [job](AppModel&) { return job.isCurrent(); },
        [job](AppModel& model, ContainerAccounting accounting) { runScanner(model, job, accounting); });
}

void AppModel::abandonJobs(const std::shared_ptr<Source>& s) {
    if (s->scanner()) {
        s->scanner()->cancel();
        s->setScanner(nullptr);
    }
    s->scanTask().cancel();
    s->setLoadingSaved(false);
    stopAdminRun(s->id(), AdminRunKinds::deepOnly);
    m_jobs.invalidate(s->id());
}

void AppModel::cancelScan(const std::string& sourceId) {
    const std::shared_ptr<Source> s = source(sourceId);
    if (!s) return;
    if (s->scanner()) {
        // The scan ends with ScanError::cancelled, whose failure step sets `idle`.
        s->scanner()->cancel();
        s->scanTask().cancel();
        return;
    }
    if (cancelDeepScan(s)) return;
    // Nothing has started scanning yet (or nothing runs): what is pending must not start later.
    abandonJobs(s);
    s->setState(Source::State::idle());
}

void AppModel::rescan(const std::string& sourceId) {
    const std::shared_ptr<Source> s = source(sourceId);
    if (!s) return;
    if (const auto it = m_reports.find(sourceId);
        it != m_reports.end() && it->second && it->second->hasCollectedItems()) {
        s->setPendingCollected(it->second->collectedPaths(), it->second->collectedStamps());
    }
    if (m_page.isReportOf(sourceId)) setPage(Page::sources());
    m_reports.erase(sourceId);
    s->setState(Source::State::idle());
    scan(sourceId);
}

void AppModel::openReport(const std::string& sourceId) {
    const std::shared_ptr<Source> s = source(sourceId);
    if (!s) return;
    if (m_services.scans) return m_services.scans->openReport(*this, s);
    if (s->state().is(Source::State::Case::scanned))
        setPage(Page::report(sourceId));
    else if (s->savedInfo())
        loadSavedScan(s);
}

std::shared_ptr<ReportHandle> AppModel::reportModel(const std::shared_ptr<Source>& s) {
    if (!s || !s->state().is(Source::State::Case::scanned)) return nullptr;
    const std::shared_ptr<FileTree>& tree = s->state().tree();
    if (const auto it = m_reports.find(s->id());
        it != m_reports.end() && it->second && it->second->shownTree() == tree.get())
        return it->second;

    std::shared_ptr<ReportHandle> report = m_services.reports->make(m_services, s, tree);
    const QPointer<AppModel> model(this);
    const std::weak_ptr<Source> weakSource(s);
    report->setOnDeleted([model, weakSource](uint64_t freed) {
        if (!model) return;
        model->recordRecovered(freed);
        if (const std::shared_ptr<Source> source = weakSource.lock()) model->saveScan(source);
    });
    if (!s->pendingCollectedPaths().empty()) {
        report->restoreCollected(s->pendingCollectedPaths(), s->pendingCollectedStamps());
        s->setPendingCollected({}, {});
    }
    report->setOnDeletingChanged([model] {
        if (model) model->deletingMayHaveChanged();
    });
    report->setOnItemsChanged([model, weakSource](const std::vector<std::string>& folders, bool whole) {
        const std::shared_ptr<Source> source = weakSource.lock();
        if (model && source) model->refreshOutOfDate(source, folders, whole);
    });
    report->setOnCollectionChanged([model, weakSource](const std::vector<std::string>&) {
        const std::shared_ptr<Source> source = weakSource.lock();
        if (!model || !source || !source->savedInfo() || !model->remembersScans()) return;
        // While applied refreshes wait for their save, the archive on disk lacks them: a description naming
        // this bin must not be paired with it. That save runs now and writes both.
        if (const auto updater = model->updaters().find(source->id());
            updater != model->updaters().end() && updater->second && updater->second->persistNow())
            return;
        model->describeBinLater(source->id());
    });
    m_reports[s->id()] = report;
    return report;
}

void AppModel::showTree(const std::shared_ptr<Source>& s, TreeArrival arrival) {
    const bool fromStore = arrival.origin == TreeArrival::Origin::savedScan;
    if (arrival.accounting) s->setAccounting(std::move(*arrival.accounting));
    s->setRestrictedCount(arrival.restrictedCount);
    s->setRestrictedPaths(std::move(arrival.restrictedPaths));
    if (arrival.collectedPaths) {
        s->setPendingCollected(std::move(*arrival.collectedPaths), std::move(arrival.collectedStamps));
    }
    if (!fromStore) s->setProgress(1.0);
    s->setScanDate(arrival.scanDate);
    s->setRecordedSince(arrival.recordedSince);
    s->setCheckSince(arrival.checkSince);
    s->setFromSavedScan(fromStore);
    s->setScanner(nullptr);
    s->setState(Source::State::scanned(std::move(arrival.tree)));
    s->setLoadingSaved(false);
    // Live updates first: the save then knows that what changed during the scan is yet to be found.
    startLiveUpdates(s);
    if (!fromStore) saveScan(s);
    if (!m_page.isReport()) openReport(s->id());
}

} // namespace hv
