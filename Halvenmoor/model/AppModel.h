#pragma once

#include "archive/ScanStore.h"
#include "delete/DeletionMode.h"
#include "look/AppAppearance.h"
#include "model/ModelServices.h"
#include "model/SaveTask.h"
#include "model/Source.h"
#include "model/TreeArrival.h"
#include "platform/CancellationToken.h"
#include "platform/JobGenerations.h"
#include "platform/ScheduledTask.h"

#include <QDateTime>
#include <QObject>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace hv {

class BackgroundPool;
class LiveUpdaterHandle;
class ReportHandle;
class SaveQueue;
class StopSignal;

/// The one application model of the windowed program: the sources list, the page the main window shows,
/// the report model and live updater of each source, the save task of each source, the saved-scan store
/// and the user's preferences (read at start-up, written on every assignment).
///
/// Observed fields have a getter and an argument-less `…Changed()` signal that fires when an assignment
/// changes the value; `sources` notifies on every assignment. A preference setter writes its key on every
/// assignment, equal or not. Everything runs on the main thread; background work posts back before it
/// touches the model.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showsCongratulations READ showsCongratulations WRITE setShowsCongratulations NOTIFY
                   showsCongratulationsChanged)
    Q_PROPERTY(
        bool usesBinarySizes READ usesBinarySizes WRITE setUsesBinarySizes NOTIFY usesBinarySizesChanged)
    Q_PROPERTY(qint64 sizeUnitsVersion READ sizeUnitsVersion NOTIFY sizeUnitsVersionChanged)
    Q_PROPERTY(bool updatesLive READ updatesLive WRITE setUpdatesLive NOTIFY updatesLiveChanged)
    Q_PROPERTY(bool remembersScans READ remembersScans WRITE setRemembersScans NOTIFY remembersScansChanged)
public:
    /// The page of the main window: the sources list, or the report of one source (by id).
    class Page {
    public:
        [[nodiscard]] static Page sources() { return Page(); }
        [[nodiscard]] static Page report(std::string sourceId) {
            Page p;
            p.m_report = std::move(sourceId);
            return p;
        }
        [[nodiscard]] bool isReport() const { return m_report.has_value(); }
        [[nodiscard]] bool isReportOf(const std::string& sourceId) const { return m_report == sourceId; }
        /// The id of the source whose report is shown; nothing on the sources page.
        [[nodiscard]] const std::optional<std::string>& reportSourceId() const { return m_report; }
        friend bool operator==(const Page&, const Page&) = default;

    private:
        std::optional<std::string> m_report;
    };

    /// The sources page's layout; the raw values "grid" and "list" are what the settings store.
    enum class VolumesLayout { grid, list };
    Q_ENUM(VolumesLayout)

    /// Builds the model and runs the start-up sequence: preferences read, stale saved scans pruned, the
    /// volumes listed, existing favourite folders added, the observers registered. Never fails.
    explicit AppModel(ModelServices services, QObject* parent = nullptr);
    ~AppModel() override;

    /// The process's one model, once the app shell has made it with makeShared(); null before.
    [[nodiscard]] static AppModel* shared();
    /// Makes the process's one model (the first call only; later calls return the existing one). Lives
    /// until the process ends.
    static AppModel& makeShared(ModelServices services);

    // ---- Observed fields ----
    [[nodiscard]] const Page& page() const { return m_page; }
    void setPage(Page page);
    /// The sources list: mounted volumes first (catalogue order), then folder sources in the order they
    /// entered the list. No two share an id.
    [[nodiscard]] const std::vector<std::shared_ptr<Source>>& sources() const { return m_sources; }
    /// Replaces the list; always notifies.
    void setSources(std::vector<std::shared_ptr<Source>> sources);
    [[nodiscard]] DeletionMode deletionMode() const { return m_deletionMode; }
    void setDeletionMode(DeletionMode mode);
    [[nodiscard]] AppAppearance appearance() const { return m_appearance; }
    void setAppearance(AppAppearance appearance);
    [[nodiscard]] bool showsCongratulations() const { return m_showsCongratulations; }
    void setShowsCongratulations(bool shows);
    /// Bytes of the emptying being celebrated; nothing hides the card.
    [[nodiscard]] std::optional<uint64_t> congratulations() const { return m_congratulations; }
    void setCongratulations(std::optional<uint64_t> bytes);
    [[nodiscard]] bool usesBinarySizes() const { return m_usesBinarySizes; }
    /// Writes the key, sets ByteSize's base and raises sizeUnitsVersion, on every assignment.
    void setUsesBinarySizes(bool binary);
    /// Raised by one on every assignment of usesBinarySizes; views that show sizes rebuild on it.
    [[nodiscard]] qint64 sizeUnitsVersion() const { return m_sizeUnitsVersion; }
    [[nodiscard]] VolumesLayout volumesLayout() const { return m_volumesLayout; }
    void setVolumesLayout(VolumesLayout layout);
    [[nodiscard]] bool updatesLive() const { return m_updatesLive; }
    /// On: every scanned source without a live updater gets one. Off: every listed source's updater is
    /// removed and stopped.
    void setUpdatesLive(bool live);
    [[nodiscard]] bool remembersScans() const { return m_remembersScans; }
    /// Off: every listed source's saved scan is deleted and its savedInfo cleared. On restores nothing.
    void setRemembersScans(bool remembers);
    /// All-time total of bytes freed by emptying Waste bins: deleted for good (what moved to the Trash is
    /// still on the disk and was never counted).
    [[nodiscard]] uint64_t recoveredBytes() const { return m_recoveredBytes; }
    void setRecoveredBytes(uint64_t bytes);
    /// The most recent save task of each source, so that saves of one source run one after another.
    [[nodiscard]] const std::map<std::string, SaveTask>& saveTasks() const { return m_saveTasks; }
    void setSaveTask(const std::string& sourceId, SaveTask task);
    void removeSaveTask(const std::string& sourceId);

    // ---- Unobserved state ----
    /// The report model of each source whose tree has been shown.
    [[nodiscard]] std::map<std::string, std::shared_ptr<ReportHandle>>& reports() { return m_reports; }
    [[nodiscard]] const std::map<std::string, std::shared_ptr<ReportHandle>>& reports() const {
        return m_reports;
    }
    /// The live updater of each live-watched source.
    [[nodiscard]] std::map<std::string, std::shared_ptr<LiveUpdaterHandle>>& updaters() { return m_updaters; }
    [[nodiscard]] const std::map<std::string, std::shared_ptr<LiveUpdaterHandle>>& updaters() const {
        return m_updaters;
    }
    [[nodiscard]] const ScanStore& store() const { return m_store; }
    /// Per-source job generations: a background result applies only while its generation is current.
    [[nodiscard]] JobGenerations& jobs() { return m_jobs; }
    [[nodiscard]] const ModelServices& services() const { return m_services; }

    // ---- Queries ----
    /// The grid layout with fewer than 4 sources (4 or more show as the list).
    [[nodiscard]] bool showsGrid() const;
    /// The date under "recoveredSince"; nothing when missing or not a date.
    [[nodiscard]] std::optional<QDateTime> recoveredSince() const;
    /// The first listed source with this id.
    [[nodiscard]] std::shared_ptr<Source> source(const std::string& id) const;
    /// The report model of the source whose report page is shown, when that source is listed.
    [[nodiscard]] std::shared_ptr<ReportHandle> currentReport() const;
    /// Any held report model is counting down or deleting. isDeletingChanged() follows the report models
    /// this model made (reportModel()).
    [[nodiscard]] bool isDeleting() const;
    /// Any held report model (also of a source no longer listed) has a non-empty Waste bin.
    [[nodiscard]] bool hasCollectedItems() const;
    /// Every non-empty Waste bin comes back with its saved scan at the next launch: scans are remembered,
    /// and the bin's source is listed then (a volume or a favourite folder) and has a saved scan. False when
    /// some bin would be forgotten.
    [[nodiscard]] bool binsComeBackAtNextLaunch() const;

    // ---- Operations ----
    /// Applies `appearance` to the whole application.
    void applyAppearance();
    /// Rebuilds the volume part of the list from the mounted volumes: kept volumes stay the same objects
    /// (facts refreshed, always notifying), new ones get sources, vanished ones leave the list after their
    /// scan is cancelled, their live updater stopped and their report page left. Folder sources follow in
    /// their order; a folder that has become a volume's root leaves the list the same way. Never waits on
    /// a mounted file system.
    void refreshVolumes();
    /// Shows or scans the folder at `path`: a volume's root scans that volume; a listed scanned folder opens
    /// its report, another listed one is scanned again; a new folder is appended and scanned.
    void addFolder(const std::string& path);
    /// Asks the folder chooser; a confirmed folder goes to addFolder. Returns whether one was confirmed.
    bool chooseFolder();
    /// Flips a folder source's favourite mark and stores the favourites; nothing for volumes or unknown ids.
    void toggleFavorite(const std::string& sourceId);
    /// Probes full access, stores the answer under "fullDiskAccessGranted" and tells whether it differs
    /// from the stored earlier answer (false when there was none).
    bool fullDiskAccessChanged();
    /// Drops every result gathered under the old access: forgets each source with results or a scan,
    /// deletes every saved scan, shows the sources page.
    void forgetAllScans();
    /// Clears the results of one source (report, saved scan, live updater, scan date, pending Waste-bin
    /// paths; cancels its scanner; idle); a non-favourite folder leaves the list.
    void forget(const std::string& sourceId);
    /// Gives `source` a live updater when live updates are on, it is scanned and it has none.
    void startLiveUpdates(const std::shared_ptr<Source>& source);
    /// Reads `folders` (absolute, bytes; `whole`: with everything below) of the source's tree again soon,
    /// whether or not live updates run: the report found its picture of them out of date.
    void refreshOutOfDate(const std::shared_ptr<Source>& source, const std::vector<std::string>& folders,
                          bool whole);
    // ---- Scans (AppModelScans.cpp) ----
    /// Starts a scan of the listed source unless it is already scanning: its live updater stops, the
    /// source shows `scanning`, a volume's container accounting is computed in the background, then a
    /// DiskScanner runs with the worker count of the source's volume (1 to 62); its progress is polled every
    /// 100 ms. Success shows the tree (see showTree); a root that cannot be opened gives `failed` with the
    /// system's text; a cancelled scan gives `idle`; any other error is recorded and shown.
    void scan(const std::string& sourceId);
    /// Stops the source's running scan. A full deep scan ends its helper, and the source shows at once what
    /// it showed before that scan. Without a scanner yet (accounting still running, or nothing runs) the
    /// source is `idle` at once and the pending job is dropped; otherwise it stays `scanning` until the
    /// scanner has stopped.
    void cancelScan(const std::string& sourceId);
    /// Keeps the Waste bin's paths for the next report, leaves the source's report and scans it again.
    void rescan(const std::string& sourceId);
    /// Shows the report of a scanned source, or reopens its saved scan.
    void openReport(const std::string& sourceId);
    /// The one report model of the source's current tree, made (with the Waste bin of the previous one
    /// restored) on first request; null when the source is not scanned.
    [[nodiscard]] std::shared_ptr<ReportHandle> reportModel(const std::shared_ptr<Source>& source);
    /// The one door through which a finished tree reaches a source (see TreeArrival.h). The caller has
    /// checked that its job is current.
    void showTree(const std::shared_ptr<Source>& source, TreeArrival arrival);

    // ---- Saved scans (AppModelSaves.cpp) ----
    /// Saves the scanned source's tree in the background when scans are remembered: the description is set
    /// at once; the tree is copied now (Waste-bin items kept as ordinary nodes, items an emptying removed
    /// left out) and written at low priority after the source's earlier saves. A failed save leaves the
    /// earlier saved scan on disk and, while its description is still current, offers that one again (none
    /// when there was none); the reason goes to the log.
    void saveScan(const std::shared_ptr<Source>& source);
    /// Calls `then` on the main thread once no save of the source is pending (saves started meanwhile
    /// included); at once when none is. Holds no thread while it waits.
    void waitForSave(const std::string& sourceId, std::function<void()> then);
    /// Before the app quits: every live updater first refreshes the changes it still holds back (its
    /// throttle's included), then its armed save runs at once, then `then(true)` is called on
    /// the main thread when no save of any source is pending (at once when none is), or `then(false)` once
    /// `bound` has passed on the scheduler with a save still running. The saves go on either way.
    void saveBeforeQuit(std::chrono::milliseconds bound, std::function<void(bool saved)> then);
    /// After saveBeforeQuit, when the app goes on all the same: each source's live updates start again (what
    /// changed while they were stopped for the quit is not read again).
    void resumeAfterCancelledQuit();
    /// Sets and writes (behind the source's saves) the saved descriptions of the bins that changed since
    /// the last write; the write otherwise waits binDescriptionDelay after a bin's first change.
    void describeChangedBins();
    /// How long a changed bin waits for its description: a burst of collects writes it once.
    static constexpr std::chrono::milliseconds binDescriptionDelay{1000};
    /// Reads the source's saved scan in the background and shows it; one load at a time, none while the
    /// source is scanning. A failed load is recorded and shown; the saved scan stays offered.
    void loadSavedScan(const std::shared_ptr<Source>& source);
    /// Adds bytes freed by emptying a Waste bin to the all-time total (0 changes nothing).
    void recordRecovered(uint64_t bytes);

    // ---- Administrator scans (AppModelAdmin.cpp) ----
    /// Quick administrator rescan: scans the restricted folders of the scanned source's tree through the
    /// administrator helper and grafts what it read into that same tree in place (once the source's saves are
    /// done), then recounts the restricted folders, relays the report and saves. Shows `adminActivity`
    /// meanwhile. Does nothing for an unknown source, one that is not scanned, one with `adminActivity` set,
    /// or a tree without restricted folders. A result that arrives after the tree was replaced is dropped.
    /// A failure shows in `adminError` (a dismissed password prompt too) and is recorded unless dismissed.
    void rescanRestrictedAsAdmin(const std::string& sourceId);
    /// Full deep scan: scans the whole source through the administrator helper and shows the new tree as a
    /// scan would. The source shows `scanning` meanwhile (its report and live updater are let go, its Waste
    /// bin kept for the next report); cancelScan() ends the helper. On failure or cancellation the earlier
    /// state comes back (with its report when the tree is the same); on failure `adminError` tells why. Does
    /// nothing for an unknown source, one that is scanning, or one with `adminActivity` set.
    void scanAsAdmin(const std::string& sourceId);
    /// Ends every running administrator scan and waits (at most 2 s) until their helpers have ended; runs
    /// when the application quits and when the model goes.
    void endAdministratorScans();

    /// The application became active: a change of access forgets every result.
    void applicationBecameActive();

    /// True the first time only: the launch's scripted zoom run (HV_ZOOM_SEQUENCE) plays once, on the first
    /// report page that comes on screen, so that a step which brings a report page back (a rescan) does not
    /// start the script over and over.
    [[nodiscard]] bool claimZoomSequence();

signals:
    void pageChanged();
    void isDeletingChanged();
    void sourcesChanged();
    void deletionModeChanged();
    void appearanceChanged();
    void showsCongratulationsChanged();
    void congratulationsChanged();
    void usesBinarySizesChanged();
    void sizeUnitsVersionChanged();
    void volumesLayoutChanged();
    void updatesLiveChanged();
    void remembersScansChanged();
    void recoveredBytesChanged();
    void saveTasksChanged();

private:
    void readPreferences();
    void addFavorites();
    void watch();
    void leaveList(const std::shared_ptr<Source>& source);
    void stopUpdater(const std::string& sourceId);
    /// A report's emptying started or ended: notifies when isDeleting() now answers otherwise.
    void deletingMayHaveChanged();
    void startScan(const std::shared_ptr<Source>& source);
    /// Abandons every job of the source: results still on their way are dropped.
    void abandonJobs(const std::shared_ptr<Source>& source);
    /// Cancels the source's queued and running saves: none writes anything from now on.
    void cancelSaves(const std::string& sourceId);
    /// Runs `work` on the pool after every earlier task of the source's save queue; it gets the queue's
    /// cancellation (set by forget and the wipes) and becomes the source's save task.
    void chainSave(const std::string& sourceId, std::function<void(const CancellationToken&)> work);
    /// A save task of the source has ended (posted by the task): resumes the waits on it.
    void saveEnded(const std::string& sourceId, uint64_t serial);
    /// The source's bin changed: its description is written by the next describeChangedBins.
    void describeBinLater(const std::string& sourceId);
    [[nodiscard]] BackgroundPool& pool() const;
    enum class AdminRunKinds { deepOnly, all };
    /// Ends the source's running administrator scan (only a full deep scan for `deepOnly`).
    void stopAdminRun(const std::string& sourceId, AdminRunKinds kinds);
    /// Cancels the source's full deep scan, if one runs, and gives back what the source showed before it,
    /// as a failed or dismissed one does. False when none runs.
    bool cancelDeepScan(const std::shared_ptr<Source>& source);
    friend struct AdminTasks;

    ModelServices m_services;
    Page m_page;
    std::vector<std::shared_ptr<Source>> m_sources;
    std::map<std::string, std::shared_ptr<ReportHandle>> m_reports;
    DeletionMode m_deletionMode = DeletionMode::moveToTrash;
    AppAppearance m_appearance = AppAppearance::Dark;
    bool m_showsCongratulations = true;
    std::optional<uint64_t> m_congratulations;
    bool m_usesBinarySizes = false;
    qint64 m_sizeUnitsVersion = 0;
    ScanStore m_store;
    VolumesLayout m_volumesLayout = VolumesLayout::grid;
    bool m_updatesLive = true;
    /// isDeleting() when last notified.
    bool m_deleting = false;
    bool m_zoomSequenceClaimed = false;
    std::map<std::string, std::shared_ptr<LiveUpdaterHandle>> m_updaters;
    /// Updaters that watch nothing, reading again what a report found out of date while live updates are
    /// off; each goes once it has read what it was given.
    std::map<std::string, std::shared_ptr<LiveUpdaterHandle>> m_oneOffUpdaters;
    bool m_remembersScans = true;
    uint64_t m_recoveredBytes = 0;
    std::map<std::string, SaveTask> m_saveTasks;
    /// Sources whose bin changed since their description was last written, and the write to come.
    std::set<std::string> m_binsToDescribe;
    ScheduledTask m_binDescription;
    uint64_t m_nextSaveSerial = 1;
    /// The cancellation shared by the source's saves since the last forget.
    std::map<std::string, CancellationToken> m_saveCancels;
    std::map<std::string, std::shared_ptr<SaveQueue>> m_saveQueues;
    /// Waits on unfinished save tasks, per source: the task's serial and what resumes the wait.
    std::map<std::string, std::vector<std::pair<uint64_t, std::function<void()>>>> m_saveWaiters;
    JobGenerations m_jobs;
    /// The running administrator scan of each source (at most one: `adminActivity` guards the start).
    struct AdminRun {
        std::shared_ptr<StopSignal> stop;
        bool deep = false;
        /// Ready once the helper has ended; invalid until it has been started.
        std::shared_future<void> ended;
        /// A deep scan's: brings back the state (and report) the source had before it started.
        std::function<void(AppModel&)> giveBack;
    };
    std::map<std::string, AdminRun> m_adminRuns;
};

/// The stored text of a layout: "grid" or "list".
[[nodiscard]] QString rawValue(AppModel::VolumesLayout layout);

} // namespace hv
