// AppModel's administrator scans: the quick rescan of a tree's restricted folders, grafted in place, and the
// full deep scan that replaces a source's tree. Both run the helper through AdminRunner on the
// normal-priority pool (someone waits for them, and the helper inherits the priority: it scans like the app's
// own scans) and come back to the main thread; `adminActivity` is set from the start to the end of each.
#include "model/AppModel.h"

#include "archive/TreeArchive.h"
#include "model/AdminRunner.h"
#include "model/ReportHandle.h"
#include "platform/BackgroundJob.h"
#include "platform/BackgroundPool.h"
#include "platform/Clock.h"
#include "platform/ErrorRecorder.h"
#include "platform/Log.h"
#include "platform/ScanEngine.h"
#include "platform/StopSignal.h"
#include "tree/FileTree.h"

#include <QPointer>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <future>

namespace hv {

namespace {

constexpr size_t restrictedSampleSize = 50;

struct QuickOutcome {
    std::vector<TreeArchive::Entry> entries;
    std::exception_ptr error;
};

struct DeepOutcome {
    std::unique_ptr<FileTree> tree;
    std::exception_ptr error;
};

/// What a quick rescan carries from its start to its end.
struct QuickJob {
    std::string sourceId;
    std::weak_ptr<Source> source;
    /// The tree T whose folders are rescanned; weak, so that a replaced tree is not kept for the result.
    std::weak_ptr<FileTree> tree;
    std::vector<NodeRef> folders;
    std::vector<std::string> paths;
    std::shared_ptr<StopSignal> stop;
};

/// What a full deep scan carries from its start to its end.
struct DeepJob {
    std::string sourceId;
    std::weak_ptr<Source> source;
    uint64_t generation = 0;
    Source::State previous = Source::State::idle();
    /// The report let go at the start, and the Waste-bin paths the source held before it took the report's.
    std::shared_ptr<ReportHandle> report;
    std::vector<std::string> previousPending;
    std::vector<std::optional<CollectedStamp>> previousPendingStamps;
    std::shared_ptr<StopSignal> stop;
    /// What was born before it existed before the helper read anything (ObjectStamp::birthDivide).
    std::chrono::system_clock::time_point started;
};

bool isStopped(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AdminRunner::Stopped&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isCancelled(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AdminRunner::Failure& failure) {
        return failure.kind() == AdminRunner::Failure::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

/// The error's text for people.
QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AdminRunner::Failure& failure) {
        return failure.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

std::vector<std::string> restrictedSample(const FileTree& tree, const std::vector<NodeRef>& restricted) {
    std::vector<std::string> paths;
    const size_t count = std::min(restricted.size(), restrictedSampleSize);
    paths.reserve(count);
    for (size_t i = 0; i < count; ++i)
        paths.push_back(tree.pathBytes(restricted[i]));
    return paths;
}

/// Whether the quick rescan's tree is still what the source shows.
std::shared_ptr<FileTree> stillShown(const Source& source, const QuickJob& job) {
    std::shared_ptr<FileTree> tree = job.tree.lock();
    if (!tree || !source.state().is(Source::State::Case::scanned) || source.state().tree() != tree)
        return nullptr;
    return tree;
}

} // namespace

/// The main-thread steps of both administrator scans (a friend of AppModel).
struct AdminTasks {
    static void endRun(AppModel& model, const std::string& sourceId,
                       const std::shared_ptr<StopSignal>& stop) {
        if (const auto it = model.m_adminRuns.find(sourceId);
            it != model.m_adminRuns.end() && it->second.stop == stop)
            model.m_adminRuns.erase(it);
    }

    static void finishQuick(AppModel& model, const QuickJob& job, QuickOutcome outcome) {
        endRun(model, job.sourceId, job.stop);
        const std::shared_ptr<Source> source = job.source.lock();
        if (outcome.error) {
            if (isStopped(outcome.error)) {
                if (source) source->setAdminActivity(std::nullopt);
                return;
            }
            const QString text = describe(outcome.error);
            if (!isCancelled(outcome.error))
                model.services().errors->recordError(text, QStringLiteral("quick-admin-rescan"));
            if (source) source->setAdminError(text);
            if (traceEnabled()) hvLog("quick-admin failed", text.toStdString());
            if (source) source->setAdminActivity(std::nullopt);
            return;
        }
        if (!source) return;
        if (!stillShown(*source, job)) {
            source->setAdminActivity(std::nullopt);
            return;
        }
        // Grafting changes the tree in place: it waits, as every in-place change does, until no save of the
        // source is running.
        model.waitForSave(job.sourceId,
                          [model = QPointer<AppModel>(&model), job, entries = std::move(outcome.entries)] {
                              const std::shared_ptr<Source> source = job.source.lock();
                              if (!model || !source) return;
                              if (const std::shared_ptr<FileTree> tree = stillShown(*source, job))
                                  graft(*model, *source, *tree, job, entries);
                              source->setAdminActivity(std::nullopt);
                          });
    }

    static void graft(AppModel& model, Source& source, FileTree& tree, const QuickJob& job,
                      const std::vector<TreeArchive::Entry>& entries) {
        std::map<std::string, NodeRef> folderAt;
        for (size_t i = 0; i < job.folders.size(); ++i)
            folderAt[job.paths[i]] = job.folders[i];
        for (const TreeArchive::Entry& entry : entries) {
            const auto found = folderAt.find(entry.pathBytes);
            if (found == folderAt.end()) continue;
            // A folder that left the tree meanwhile, or now stands at another path, is not this entry's.
            if (!tree.isAttached(found->second) || tree.pathBytes(found->second) != entry.pathBytes) continue;
            try {
                TreeArchive::graft(entry, tree, found->second);
            } catch (const std::exception&) {
                // A bad entry leaves the tree as it was and its folder restricted.
            }
        }
        const std::vector<NodeRef> restricted = tree.restrictedNodes();
        if (int64_t(restricted.size()) != source.restrictedCount())
            source.setRestrictedCount(int64_t(restricted.size()));
        source.setRestrictedPaths(restrictedSample(tree, restricted));
        const auto report = model.reports().find(job.sourceId);
        const std::shared_ptr<ReportHandle> shown =
            report != model.reports().end() ? report->second : nullptr;
        if (shown) shown->relayout();
        model.saveScan(job.source.lock());
        if (traceEnabled()) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "%d entries grafted, %d still restricted, root now %llu bytes, hidden %llu",
                          int(entries.size()), int(restricted.size()),
                          (unsigned long long)tree.size(tree.root()),
                          (unsigned long long)(shown ? shown->hiddenBytes() : 0));
            hvLog("quick-admin", line);
        }
    }

    /// Brings back what the source showed before the deep scan started: its state and, when that holds the
    /// same tree, the report, whose Waste-bin items only it can put back into that tree.
    static void giveBack(AppModel& model, Source& source, const DeepJob& job) {
        source.setState(job.previous);
        if (job.report && job.previous.tree() && job.report->shownTree() == job.previous.tree().get() &&
            !model.reports().count(job.sourceId)) {
            model.reports()[job.sourceId] = job.report;
            source.setPendingCollected(job.previousPending, job.previousPendingStamps);
        }
    }

    static void runDeep(AppModel& model, const DeepJob& job, ContainerAccounting accounting) {
        const std::shared_ptr<Source> source = job.source.lock();
        if (!model.jobs().isCurrent(job.sourceId, job.generation)) {
            endRun(model, job.sourceId, job.stop);
            if (source) source->setAdminActivity(std::nullopt);
            return;
        }
        auto fixed = accounting.fixedSizeMountPoints;
        auto ended = std::make_shared<std::promise<void>>();
        if (const auto it = model.m_adminRuns.find(job.sourceId); it != model.m_adminRuns.end())
            it->second.ended = ended->get_future().share();
        runInBackground(
            BackgroundPool::interactive(), QPointer<AppModel>(&model),
            [runner = model.services().adminRunner, id = job.sourceId, fixed = std::move(fixed),
             stop = job.stop, ended] {
                DeepOutcome outcome;
                try {
                    outcome.tree = runner->runTree(id, fixed, *stop);
                    if (!outcome.tree)
                        //: Admin scan error
                        throw AdminRunner::Failure::failed(AppModel::tr("The helper returned no results."));
                } catch (...) {
                    outcome.error = std::current_exception();
                }
                ended->set_value();
                return outcome;
            },
            [](AppModel&) { return true; },
            [job, accounting = std::move(accounting)](AppModel& model, DeepOutcome outcome) mutable {
                finishDeep(model, job, std::move(accounting), std::move(outcome));
            });
    }

    static void finishDeep(AppModel& model, const DeepJob& job, ContainerAccounting accounting,
                           DeepOutcome outcome) {
        endRun(model, job.sourceId, job.stop);
        const std::shared_ptr<Source> source = job.source.lock();
        // Cancelled, forgotten or scanned again meanwhile: whoever did that has set the state.
        if (!model.jobs().isCurrent(job.sourceId, job.generation) ||
            (outcome.error && isStopped(outcome.error))) {
            if (source) source->setAdminActivity(std::nullopt);
            return;
        }
        if (outcome.error) {
            const QString text = describe(outcome.error);
            if (!isCancelled(outcome.error))
                model.services().errors->recordError(text, QStringLiteral("admin-scan"));
            if (!source) return;
            giveBack(model, *source, job);
            source->setAdminError(text);
            source->setAdminActivity(std::nullopt);
            return;
        }
        if (!source) return;
        const std::vector<NodeRef> restricted = outcome.tree->restrictedNodes();
        TreeArrival arrival;
        arrival.origin = TreeArrival::Origin::adminScan;
        arrival.scanDate = model.services().clock->wallNow();
        arrival.recordedSince = job.started;
        arrival.restrictedCount = int64_t(restricted.size());
        arrival.restrictedPaths = restrictedSample(*outcome.tree, restricted);
        arrival.accounting = std::move(accounting);
        arrival.tree = std::move(outcome.tree);
        // Cleared first: the live updater that showTree starts waits while administrator work is marked.
        source->setAdminActivity(std::nullopt);
        model.showTree(source, std::move(arrival));
    }
};

void AppModel::endAdministratorScans() {
    for (const auto& [id, run] : m_adminRuns)
        run.stop->stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (const auto& [id, run] : m_adminRuns)
        if (run.ended.valid()) (void)run.ended.wait_until(deadline);
}

bool AppModel::cancelDeepScan(const std::shared_ptr<Source>& s) {
    const auto it = m_adminRuns.find(s->id());
    if (it == m_adminRuns.end() || !it->second.deep) return false;
    // Taken before the run is stopped: its end, still to come, is then no longer current and changes
    // nothing but the activity line.
    const std::function<void(AppModel&)> giveBack = it->second.giveBack;
    abandonJobs(s);
    if (giveBack) giveBack(*this);
    return true;
}

void AppModel::stopAdminRun(const std::string& sourceId, AdminRunKinds kinds) {
    const auto it = m_adminRuns.find(sourceId);
    if (it == m_adminRuns.end() || (kinds == AdminRunKinds::deepOnly && !it->second.deep)) return;
    it->second.stop->stop();
}

void AppModel::rescanRestrictedAsAdmin(const std::string& sourceId) {
    const std::shared_ptr<Source> s = source(sourceId);
    if (!s || !s->state().is(Source::State::Case::scanned) || s->adminActivity()) return;
    const std::shared_ptr<FileTree>& tree = s->state().tree();
    if (!tree) return;
    QuickJob job;
    job.folders = tree->restrictedNodes();
    if (job.folders.empty()) return;
    job.paths.reserve(job.folders.size());
    for (NodeRef folder : job.folders)
        job.paths.push_back(tree->pathBytes(folder));
    job.sourceId = sourceId;
    job.source = s;
    job.tree = tree;
    job.stop = std::make_shared<StopSignal>();

    s->setAdminActivity(
        //: Status line; plural
        tr("Rescanning %n restricted folders as administrator…", nullptr,
           int(std::min<size_t>(job.folders.size(), INT_MAX))));
    s->setAdminError(std::nullopt);
    auto ended = std::make_shared<std::promise<void>>();
    m_adminRuns[sourceId] = AdminRun{job.stop, false, ended->get_future().share()};
    runInBackground(
        BackgroundPool::interactive(), QPointer<AppModel>(this),
        [runner = m_services.adminRunner, paths = job.paths, stop = job.stop, ended] {
            QuickOutcome outcome;
            try {
                outcome.entries = runner->run(paths, {}, *stop);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            ended->set_value();
            return outcome;
        },
        [](AppModel&) { return true; },
        [job](AppModel& model, QuickOutcome outcome) {
            AdminTasks::finishQuick(model, job, std::move(outcome));
        });
}

void AppModel::scanAsAdmin(const std::string& sourceId) {
    const std::shared_ptr<Source> s = source(sourceId);
    if (!s || s->state().is(Source::State::Case::scanning) || s->adminActivity()) return;
    DeepJob job;
    job.sourceId = sourceId;
    job.source = s;
    job.previous = s->state();
    job.previousPending = s->pendingCollectedPaths();
    job.previousPendingStamps = s->pendingCollectedStamps();
    job.stop = std::make_shared<StopSignal>();
    // Waits a few milliseconds: what is born from then on may stand where the tree records another object.
    job.started = ObjectStamp::birthDivide();

    s->setState(Source::State::scanning());
    s->setProgress(std::nullopt);
    stopUpdater(sourceId);
    //: Status line
    s->setAdminActivity(tr("Scanning as administrator…"));
    s->setAdminError(std::nullopt);
    if (const auto it = m_reports.find(sourceId); it != m_reports.end()) {
        job.report = it->second;
        if (job.report && job.report->hasCollectedItems()) {
            std::vector<std::string> collected = job.report->collectedPaths();
            if (!collected.empty())
                s->setPendingCollected(std::move(collected), job.report->collectedStamps());
        }
        m_reports.erase(it);
    }
    job.generation = m_jobs.begin(sourceId);
    m_adminRuns[sourceId] = AdminRun{job.stop, true, {}, [job](AppModel& model) {
                                         if (const std::shared_ptr<Source> source = job.source.lock())
                                             AdminTasks::giveBack(model, *source, job);
                                     }};

    if (!s->kind().isVolume()) {
        AdminTasks::runDeep(*this, job, ContainerAccounting::empty());
        return;
    }
    runInBackground(
        BackgroundPool::interactive(), QPointer<AppModel>(this),
        [engine = m_services.scanEngine, id = sourceId] { return engine->accounting(id); },
        [](AppModel&) { return true; },
        [job](AppModel& model, ContainerAccounting accounting) {
            AdminTasks::runDeep(model, job, std::move(accounting));
        });
}

} // namespace hv
