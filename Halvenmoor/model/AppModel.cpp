/*
 * Builds the one application model from its services, runs its start-up sequence, and implements
 * its preference-backed setters, queries and live-update operations. The constructor fills in
 * missing optional services, reads the preferences into fields without writing them back, prunes
 * the saved-scan store, then lists the volumes and existing favourite folders before hooking
 * activation, mount, volume and quit signals. Preference setters write their key on every call and
 * emit their signal only when the value changed. Live updaters live in two maps keyed by source
 * id: watching ones in m_updaters, and one-off ones in m_oneOffUpdaters that remove themselves
 * after one read. stopUpdater clears a source from both maps.
 */
#include "model/AppModel.h"

#include "base/ByteSize.h"
#include "model/AdminRunner.h"
#include "model/AssignChanged.h"
#include "model/LiveUpdaterHandle.h"
#include "model/PreferenceKeys.h"
#include "model/ReportHandle.h"
#include "model/WatchingLiveUpdaterFactory.h"
#include "platform/AccessProbe.h"
#include "platform/BackgroundPool.h"
#include "platform/Clock.h"
#include "platform/EngineScanEngine.h"
#include "platform/Environment.h"
#include "platform/MountObserver.h"
#include "platform/NullErrorRecorder.h"
#include "platform/NullShareSuggestions.h"
#include "platform/Preferences.h"
#include "platform/StopSignal.h"
#include "platform/ThemeIconProvider.h"
#include "platform/VolumeList.h"
#include "volumes/TimedCall.h"

#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <cmath>
#include <stdexcept>
#include <sys/stat.h>
#include <utility>

namespace hv {

namespace {

// Set by makeShared; the destructor clears it only when the model being destroyed is this one, so
// a model built directly leaves it untouched.
AppModel* sharedModel = nullptr;

// Throws std::invalid_argument when any of the seven required services is null; every other
// service that is missing gets a default implementation.
ModelServices completed(ModelServices s) {
    if (!s.preferences || !s.environment || !s.clock || !s.scheduler || !s.volumes || !s.accessProbe ||
        !s.reports)
        throw std::invalid_argument(
            "AppModel needs preferences, environment, clock, scheduler, volumes, an access probe and a "
            "report factory");
    if (!s.icons) s.icons = std::make_shared<ThemeIconProvider>();
    if (!s.errors) s.errors = std::make_shared<NullErrorRecorder>();
    if (!s.shareSuggestions) s.shareSuggestions = std::make_shared<NullShareSuggestions>();
    if (!s.liveUpdaters) s.liveUpdaters = std::make_shared<WatchingLiveUpdaterFactory>();
    if (!s.scanEngine) s.scanEngine = std::make_shared<EngineScanEngine>();
    // A default-constructed Setup has a null launcher and environment and empty helper and folder
    // paths.
    if (!s.adminRunner) s.adminRunner = std::make_shared<AdminRunner>(AdminRunner::Setup{});
    return s;
}

// A store given in the services wins; otherwise the standard store under the app folder is used.
ScanStore storeOf(const ModelServices& s) {
    if (s.store) return *s.store;
    return ScanStore::standard(s.appFolder.toStdString());
}

// The stored total as a byte count: the fraction dropped; a value that is not a finite number from 0 up to
// 2^64 cannot be a total and reads as 0.
uint64_t recoveredBytesFrom(double stored) {
    // 2^64 is exactly representable as a double and is the first value uint64_t cannot hold, so
    // the check keeps the conversion defined. For example, 1500.7 gives 1500, while -1, NaN or
    // 2^64 give 0.
    if (!std::isfinite(stored) || stored < 0 || stored >= 18446744073709551616.0) return 0;
    return uint64_t(stored);
}

// Whether each path exists. Asked on threads of their own (once per distinct path) and waited for together
// for at most a second: a favourite on a share that stopped answering must not hold up the start. One that
// does not answer in time counts as existing; its scan will tell.
std::vector<bool> existing(const std::vector<std::string>& paths) {
    // One check per distinct path: a favourite listed twice is stat'ed once, and both of its
    // entries read the same answer.
    std::map<std::string, std::unique_ptr<TimedCall<bool>>> checks;
    for (const std::string& path : paths)
        if (!checks.count(path))
            checks.emplace(path, std::make_unique<TimedCall<bool>>("exists:" + path, [path] {
                               struct stat st {};
                               // ::stat follows symbolic links, so a favourite that is a link to
                               // something gone counts as missing.
                               return ::stat(path.c_str(), &st) == 0;
                           }));
    // Every check shares this one deadline, so the whole wait is at most about a second however
    // many paths there are, not a second each.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::map<std::string, bool> answers;
    // An empty answer (none by the deadline) is read as true.
    for (const auto& [path, check] : checks)
        answers[path] = check->get(deadline).value_or(true);
    std::vector<bool> result;
    // The result is in input order with one entry per input path, duplicates and empty strings
    // included, so addFavorites can index it alongside `paths`.
    for (const std::string& path : paths)
        result.push_back(answers[path]);
    return result;
}

} // namespace

// Only `list` maps to "list"; every other layout maps to "grid".
QString rawValue(AppModel::VolumesLayout layout) {
    return layout == AppModel::VolumesLayout::list ? QStringLiteral("list") : QStringLiteral("grid");
}

// m_services is declared before m_store, so completed() runs first (and may throw) before storeOf
// reads the store and the app folder.
AppModel::AppModel(ModelServices services, QObject* parent)
    : QObject(parent), m_services(completed(std::move(services))), m_store(storeOf(m_services)) {
    // 1-8: fields from the preferences; no setter runs, so nothing is written.
    readPreferences();
    // 9: sizes in the stored base.
    ByteSize::setDefaultBase(m_usesBinarySizes ? 1024 : 1000);
    // 10: results gathered under another access are not offered again.
    if (fullDiskAccessChanged()) m_store.deleteAll();
    // 11: saved scans older than a day go.
    m_store.deleteScans(m_services.clock->wallNow() - std::chrono::seconds(86'400));
    // 12-13: the volumes, then the favourite folders.
    refreshVolumes();
    // Runs after refreshVolumes so that volume sources are already listed, and a favourite that is
    // now a volume's root is skipped by the id check.
    addFavorites();
    // 14: activation and mount changes.
    watch();
    // Hand-off folders of administrator scans that died with an earlier run of the app.
    pool().run([runner = m_services.adminRunner] { (void)runner->sweepLeftovers(); });
    // A helper must not outlive the app that asked for it (the shared model itself is never destroyed).
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { endAdministratorScans(); });
}

AppModel::~AppModel() {
    if (sharedModel == this) sharedModel = nullptr;
    // This may also have run on aboutToQuit; here it covers a model destroyed without a quit.
    endAdministratorScans();
}

AppModel* AppModel::shared() {
    return sharedModel;
}

AppModel& AppModel::makeShared(ModelServices services) {
    // Only the first call's services are used; services passed to later calls are dropped.
    if (!sharedModel) sharedModel = new AppModel(std::move(services));
    return *sharedModel;
}

void AppModel::readPreferences() {
    const Preferences& prefs = *m_services.preferences;
    // The page, sources and reports are reset, so the model starts on the sources page with an
    // empty list that refreshVolumes and addFavorites then fill.
    m_page = Page::sources();
    m_sources.clear();
    m_reports.clear();

    std::optional<DeletionMode> mode;
    // HV_DELETION_MODE in the environment takes precedence over the stored preference. An
    // unrecognised value in either falls through to the next choice, ending at moveToTrash: for
    // example, an unknown word in the variable means the stored preference is used.
    if (const auto env = m_services.environment->value("HV_DELETION_MODE"))
        mode = deletionModeFromRawValue(std::string_view(env->constData(), size_t(env->size())));
    if (!mode)
        mode = deletionModeFromRawValue(
            prefs.stringValue(PreferenceKeys::deletionMode).value_or(QString()).toStdString());
    m_deletionMode = mode.value_or(DeletionMode::moveToTrash);

    // The Dark appearance is used when the key is missing or its text is not recognised.
    m_appearance = appAppearanceFromRaw(prefs.stringValue(PreferenceKeys::appearance).value_or(QString()))
                       .value_or(AppAppearance::Dark);
    m_showsCongratulations = prefs.boolValue(PreferenceKeys::showsCongratulations).value_or(true);
    m_congratulations.reset();
    m_usesBinarySizes = prefs.lenientBool(PreferenceKeys::usesBinarySizes);
    m_sizeUnitsVersion = 0;
    // Only the exact text "list" chooses the list; a missing key or any other text gives the grid.
    m_volumesLayout =
        prefs.stringValue(PreferenceKeys::volumesLayout).value_or(QString()) == QLatin1String("list")
            ? VolumesLayout::list
            : VolumesLayout::grid;
    m_updatesLive = prefs.boolValue(PreferenceKeys::updatesLive).value_or(true);
    m_updaters.clear();
    m_remembersScans = prefs.boolValue(PreferenceKeys::remembersScans).value_or(true);
    m_recoveredBytes = recoveredBytesFrom(prefs.lenientDouble(PreferenceKeys::recoveredBytes));
    m_saveTasks.clear();
}

void AppModel::addFavorites() {
    const QStringList stored =
        m_services.preferences->stringListValue(PreferenceKeys::favoriteFolders).value_or(QStringList());
    std::vector<std::string> paths;
    for (const QString& text : stored)
        paths.push_back(QFile::encodeName(text).toStdString());
    const std::vector<bool> exists = existing(paths);

    // A copy of the list is extended, and setSources runs only when something was added, so no
    // notification fires when no favourite qualifies.
    std::vector<std::shared_ptr<Source>> list = m_sources;
    for (size_t i = 0; i < paths.size(); ++i) {
        // Empty or missing favourites are skipped but stay in the stored list, since nothing is
        // written here.
        if (paths[i].empty() || !exists[i]) continue;
        std::shared_ptr<Source> folder = Source::forFolder(paths[i], *m_services.icons);
        // A favourite listed twice, or one that is now a volume's root, must not give a second source with
        // the same id: reports, updaters and the store are keyed by it.
        const bool listed = std::any_of(list.begin(), list.end(), [&](const std::shared_ptr<Source>& s) {
            return s->id() == folder->id();
        });
        if (listed) continue;
        folder->setFavorite(true);
        if (m_remembersScans) folder->setSavedInfo(m_store.info(folder->id()));
        list.push_back(std::move(folder));
    }
    if (list.size() != m_sources.size()) setSources(std::move(list));
}

void AppModel::watch() {
    // The activation hook needs a QGuiApplication; a process with only a QCoreApplication gets
    // none.
    if (m_services.watchActivation)
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) applicationBecameActive();
            });
    // The mount observer is optional, but the volume list is a required service, so its signal is
    // always connected.
    if (m_services.mountObserver)
        connect(m_services.mountObserver.get(), &MountObserver::mountsChanged, this,
                &AppModel::refreshVolumes);
    connect(m_services.volumes.get(), &VolumeList::volumesChanged, this, &AppModel::refreshVolumes);
}

// ---- Observed fields ----

void AppModel::setPage(Page page) {
    // setPage stores no preference and emits only on a real change.
    if (assignChanged(m_page, std::move(page))) emit pageChanged();
}

void AppModel::setSources(std::vector<std::shared_ptr<Source>> sources) {
    m_sources = std::move(sources);
    // setSources emits on every call, even when the list is equal.
    emit sourcesChanged();
}

void AppModel::setDeletionMode(DeletionMode mode) {
    const bool changed = assignChanged(m_deletionMode, mode);
    const std::string_view raw = rawValue(mode);
    m_services.preferences->setValue(PreferenceKeys::deletionMode,
                                     QString::fromLatin1(raw.data(), qsizetype(raw.size())));
    if (changed) emit deletionModeChanged();
}

void AppModel::setAppearance(AppAppearance appearance) {
    const bool changed = assignChanged(m_appearance, appearance);
    m_services.preferences->setValue(PreferenceKeys::appearance, rawValue(appearance));
    applyAppearance();
    if (changed) emit appearanceChanged();
}

void AppModel::setShowsCongratulations(bool shows) {
    const bool changed = assignChanged(m_showsCongratulations, shows);
    m_services.preferences->setValue(PreferenceKeys::showsCongratulations, shows);
    if (changed) emit showsCongratulationsChanged();
}

void AppModel::setCongratulations(std::optional<uint64_t> bytes) {
    if (assignChanged(m_congratulations, bytes)) emit congratulationsChanged();
}

void AppModel::setUsesBinarySizes(bool binary) {
    const bool changed = assignChanged(m_usesBinarySizes, binary);
    m_services.preferences->setValue(PreferenceKeys::usesBinarySizes, binary);
    // The base is set and the version raised on every call, so sizeUnitsVersionChanged always
    // fires while usesBinarySizesChanged fires only on a change.
    ByteSize::setDefaultBase(binary ? 1024 : 1000);
    ++m_sizeUnitsVersion;
    if (changed) emit usesBinarySizesChanged();
    emit sizeUnitsVersionChanged();
}

void AppModel::setVolumesLayout(VolumesLayout layout) {
    const bool changed = assignChanged(m_volumesLayout, layout);
    m_services.preferences->setValue(PreferenceKeys::volumesLayout, rawValue(layout));
    if (changed) emit volumesLayoutChanged();
}

void AppModel::setUpdatesLive(bool live) {
    const bool changed = assignChanged(m_updatesLive, live);
    m_services.preferences->setValue(PreferenceKeys::updatesLive, live);
    if (changed) emit updatesLiveChanged();
    // The loop walks a snapshot of the list rather than m_sources itself.
    const std::vector<std::shared_ptr<Source>> listed = m_sources;
    for (const std::shared_ptr<Source>& source : listed) {
        if (live) {
            // startLiveUpdates itself skips sources that are not scanned or that already have an
            // updater.
            startLiveUpdates(source);
            continue;
        }
        // The tree stays shown as last refreshed: its armed save runs now instead of being dropped.
        if (const auto it = m_updaters.find(source->id()); it != m_updaters.end() && it->second)
            (void)it->second->persistNow();
        // This also ends any one-off updater of the source.
        stopUpdater(source->id());
    }
}

void AppModel::setRemembersScans(bool remembers) {
    const bool changed = assignChanged(m_remembersScans, remembers);
    m_services.preferences->setValue(PreferenceKeys::remembersScans, remembers);
    if (changed) emit remembersScansChanged();
    // Turning the setting on restores nothing that was deleted.
    if (remembers) return;
    const std::vector<std::shared_ptr<Source>> listed = m_sources;
    for (const std::shared_ptr<Source>& source : listed) {
        // Saves are cancelled before the scan is deleted, so no queued or running save writes the
        // deleted scan back.
        cancelSaves(source->id());
        m_store.deleteScan(source->id());
        source->setSavedInfo(std::nullopt);
    }
}

void AppModel::setRecoveredBytes(uint64_t bytes) {
    if (assignChanged(m_recoveredBytes, bytes)) emit recoveredBytesChanged();
}

void AppModel::setSaveTask(const std::string& sourceId, SaveTask task) {
    m_saveTasks[sourceId] = std::move(task);
    emit saveTasksChanged();
}

void AppModel::removeSaveTask(const std::string& sourceId) {
    // A signal fires only when an entry was actually erased.
    if (m_saveTasks.erase(sourceId)) emit saveTasksChanged();
}

// ---- Queries ----

bool AppModel::showsGrid() const {
    // With the grid chosen, 3 sources give true and 4 give false.
    return m_volumesLayout == VolumesLayout::grid && m_sources.size() < 4;
}

std::optional<QDateTime> AppModel::recoveredSince() const {
    return m_services.preferences->dateValue(PreferenceKeys::recoveredSince);
}

std::shared_ptr<Source> AppModel::source(const std::string& id) const {
    for (const std::shared_ptr<Source>& s : m_sources)
        if (s->id() == id) return s;
    return nullptr;
}

std::shared_ptr<ReportHandle> AppModel::currentReport() const {
    const auto& id = m_page.reportSourceId();
    // The result is null on the sources page, when the shown source is no longer listed, or when
    // no report was made for it.
    if (!id || !source(*id)) return nullptr;
    const auto it = m_reports.find(*id);
    return it == m_reports.end() ? nullptr : it->second;
}

bool AppModel::isDeleting() const {
    return std::any_of(m_reports.begin(), m_reports.end(),
                       [](const auto& entry) { return entry.second && entry.second->isDeleting(); });
}

bool AppModel::claimZoomSequence() {
    // std::exchange returns the earlier value: false on the first call (so the answer is true),
    // then true on every later call.
    return !std::exchange(m_zoomSequenceClaimed, true);
}

void AppModel::deletingMayHaveChanged() {
    const bool deleting = isDeleting();
    // The comparison is with the value last notified, so the signal fires only when the answer
    // flips.
    if (deleting == m_deleting) return;
    m_deleting = deleting;
    emit isDeletingChanged();
}

bool AppModel::hasCollectedItems() const {
    return std::any_of(m_reports.begin(), m_reports.end(),
                       [](const auto& entry) { return entry.second && entry.second->hasCollectedItems(); });
}

bool AppModel::binsComeBackAtNextLaunch() const {
    // all_of over an empty map is true, and null reports or empty bins never make the answer
    // false.
    return std::all_of(m_reports.begin(), m_reports.end(), [this](const auto& entry) {
        if (!entry.second || !entry.second->hasCollectedItems()) return true;
        const std::shared_ptr<Source> s = source(entry.first);
        const bool listedNextTime = s && (s->kind().volumeInfo() || s->isFavorite());
        // When the source is not listed, s is null and listedNextTime is false, so s->savedInfo()
        // is never reached.
        return m_remembersScans && listedNextTime && s->savedInfo().has_value();
    });
}

// ---- Operations ----

void AppModel::applyAppearance() {
    // Without an applyAppearance callback this does nothing.
    if (m_services.applyAppearance) m_services.applyAppearance(m_appearance);
}

void AppModel::startLiveUpdates(const std::shared_ptr<Source>& source) {
    if (!m_updatesLive || !source->state().is(Source::State::Case::scanned) || m_updaters.count(source->id()))
        return;
    m_updaters[source->id()] = m_services.liveUpdaters->make(*this, source);
}

void AppModel::refreshOutOfDate(const std::shared_ptr<Source>& source,
                                const std::vector<std::string>& folders, bool whole) {
    // An empty folder list does nothing, not even create a one-off updater.
    if (folders.empty()) return;
    if (const auto it = m_updaters.find(source->id()); it != m_updaters.end() && it->second) {
        it->second->refreshSoon(folders, whole);
        return;
    }
    // operator[] inserts an empty slot; it is erased again if the factory returns no updater.
    std::shared_ptr<LiveUpdaterHandle>& oneOff = m_oneOffUpdaters[source->id()];
    if (!oneOff) oneOff = m_services.liveUpdaters->makeUnwatched(*this, source);
    if (!oneOff) {
        m_oneOffUpdaters.erase(source->id());
        return;
    }
    oneOff->refreshSoon(folders, whole);
    // The QPointer lets the callback do nothing when it runs after the model is gone.
    const QPointer<AppModel> self(this);
    oneOff->refreshPendingNow([self, id = source->id(), weak = std::weak_ptr<LiveUpdaterHandle>(oneOff)] {
        if (!self) return;
        // Only the updater this read belonged to: one made for a later request stays.
        const auto it = self->m_oneOffUpdaters.find(id);
        if (it == self->m_oneOffUpdaters.end() || it->second != weak.lock()) return;
        // The entry leaves the map before stop() runs, so stop() never finds itself still listed.
        const std::shared_ptr<LiveUpdaterHandle> done = std::move(it->second);
        self->m_oneOffUpdaters.erase(it);
        done->stop();
    });
}

void AppModel::stopUpdater(const std::string& sourceId) {
    if (const auto oneOff = m_oneOffUpdaters.find(sourceId); oneOff != m_oneOffUpdaters.end()) {
        // The same order as above: the entry is removed from the map first, then the updater is
        // stopped.
        const std::shared_ptr<LiveUpdaterHandle> stopped = std::move(oneOff->second);
        m_oneOffUpdaters.erase(oneOff);
        if (stopped) stopped->stop();
    }
    const auto it = m_updaters.find(sourceId);
    if (it == m_updaters.end()) return;
    const std::shared_ptr<LiveUpdaterHandle> updater = std::move(it->second);
    m_updaters.erase(it);
    if (updater) updater->stop();
}

void AppModel::applicationBecameActive() {
    // A change of access since the stored answer drops every result gathered under the earlier
    // one.
    if (fullDiskAccessChanged()) forgetAllScans();
}

} // namespace hv
