// AppModel's sources list: volumes, folders, favourites, the access check and forgetting results.
#include "model/AppModel.h"

#include "model/LiveUpdaterHandle.h"
#include "model/PreferenceKeys.h"
#include "platform/AccessProbe.h"
#include "platform/FolderChooser.h"
#include "platform/Preferences.h"
#include "platform/VolumeList.h"
#include "scan/DiskScanner.h"

#include <QFile>
#include <set>

namespace hv {

// Rebuilds the list with mounted volumes first, in the order mountedVolumes gives them, then the
// remaining non-volume sources in their old order. A volume already listed keeps its Source object
// (kind and name refreshed), so its scan state survives a remount report. A newly seen volume
// starts from saved info only when scans are remembered.
void AppModel::refreshVolumes() {
    const std::vector<VolumeInfo> volumes = m_services.volumes->mountedVolumes();

    // Each volume source matched below is erased from this map, so what is left after the loop are
    // volume sources whose volume is no longer mounted.
    std::map<std::string, std::shared_ptr<Source>> current;
    for (const std::shared_ptr<Source>& s : m_sources)
        if (s->kind().isVolume()) current.emplace(s->id(), s);

    std::vector<std::shared_ptr<Source>> list;
    std::set<std::string> volumePaths;
    for (const VolumeInfo& volume : volumes) {
        // A path reported twice yields one source. volumePaths is also used below to find folders
        // whose path a volume now takes.
        if (!volumePaths.insert(volume.path).second) continue;
        std::shared_ptr<Source> source;
        if (const auto it = current.find(volume.path); it != current.end()) {
            source = it->second;
            current.erase(it);
            source->setKind(Source::Kind::volume(volume));
            source->setName(QString::fromStdString(volume.name));
        } else {
            source = Source::forVolume(volume, *m_services.icons);
            source->setSavedInfo(m_remembersScans ? m_store.info(source->id()) : std::nullopt);
        }
        list.push_back(std::move(source));
    }

    // A copy is walked, so whatever leaveList's calls do to m_sources cannot disturb this loop.
    const std::vector<std::shared_ptr<Source>> previous = m_sources;
    for (const std::shared_ptr<Source>& s : previous) {
        if (s->kind().isVolume()) {
            // Unmatched volume source: it is dropped from the list, after its background work is
            // stopped.
            if (current.count(s->id())) leaveList(s);
        } else if (volumePaths.count(s->id())) {
            // A volume is now mounted on this folder: the volume's source takes the id.
            leaveList(s);
        } else {
            list.push_back(s);
        }
    }
    setSources(std::move(list));
}

// Stops everything still running for a source that leaves the list (scanner, every kind of admin
// run, live updater), and leaves its report page if that is the one shown.
void AppModel::leaveList(const std::shared_ptr<Source>& source) {
    if (source->scanner()) source->scanner()->cancel();
    stopAdminRun(source->id(), AdminRunKinds::all);
    stopUpdater(source->id());
    if (m_page.isReportOf(source->id())) setPage(Page::sources());
}

void AppModel::addFolder(const std::string& path) {
    // Standardized first, so the same folder given in another form matches the existing id.
    const std::string id = DiskScanner::standardizedPath(path);
    for (const std::shared_ptr<Source>& s : m_sources) {
        // A path that is a listed volume's mount point is scanned as that volume, never added as a
        // folder.
        if (s->kind().isVolume() && s->id() == id) {
            scan(id);
            return;
        }
    }
    // Already listed: no duplicate is added. A scanned source opens its report; any other state
    // starts a scan.
    if (const std::shared_ptr<Source> listed = source(id)) {
        if (listed->state().is(Source::State::Case::scanned))
            openReport(id);
        else
            scan(id);
        return;
    }
    std::vector<std::shared_ptr<Source>> list = m_sources;
    list.push_back(Source::forFolder(id, *m_services.icons));
    setSources(std::move(list));
    scan(id);
}

// Returns false without a chooser service, or when the chooser gives no path or an empty one; true
// only once the folder went to addFolder.
bool AppModel::chooseFolder() {
    if (!m_services.folderChooser) return false;
    const std::optional<std::string> path = m_services.folderChooser->chooseFolder();
    if (!path || path->empty()) return false;
    addFolder(*path);
    return true;
}

void AppModel::toggleFavorite(const std::string& sourceId) {
    const std::shared_ptr<Source> s = source(sourceId);
    // Only folder sources can be favourites: unknown ids and volumes are ignored.
    if (!s || !s->kind().isFolder()) return;
    s->setFavorite(!s->isFavorite());
    // The stored list is rebuilt from all listed favourites on each toggle, ids turned from
    // file-system bytes into QStrings with QFile::decodeName.
    QStringList ids;
    for (const std::shared_ptr<Source>& listed : m_sources)
        if (listed->isFavorite()) ids.append(QFile::decodeName(QByteArray::fromStdString(listed->id())));
    m_services.preferences->setValue(PreferenceKeys::favoriteFolders, ids);
}

// Stores the current answer and returns true only when an earlier stored answer differs. Stored
// false and now granted gives true; the next call gives false. The first call, with nothing
// stored, gives false.
bool AppModel::fullDiskAccessChanged() {
    const QString& key = PreferenceKeys::fullDiskAccessGranted;
    const bool granted = m_services.accessProbe->hasFullAccess();
    const std::optional<bool> earlier = m_services.preferences->boolValue(key);
    m_services.preferences->setValue(key, granted);
    return earlier && *earlier != granted;
}

void AppModel::forgetAllScans() {
    // A copy is walked because forget removes non-favourite folders from m_sources.
    const std::vector<std::shared_ptr<Source>> listed = m_sources;
    for (const std::shared_ptr<Source>& s : listed) {
        const auto state = s->state().kind();
        // Sources never scanned and without saved info are left alone.
        if (state == Source::State::Case::scanned || state == Source::State::Case::scanning || s->savedInfo())
            forget(s->id());
    }
    // Saves of sources no longer listed must not write results back either.
    for (const auto& [id, cancelled] : m_saveCancels)
        cancelled.cancel();
    m_saveCancels.clear();
    // Runs after every save is cancelled, so nothing writes results back after the store is
    // emptied.
    m_store.deleteAll();
    setPage(Page::sources());
}

// Clears one source's results everywhere they live: the report, queued and running saves, the
// store, the updater, saved info, scan date, pending collected items and jobs. The source then
// ends idle with no progress. An unknown id does nothing.
void AppModel::forget(const std::string& sourceId) {
    const std::shared_ptr<Source> s = source(sourceId);
    if (!s) return;
    m_reports.erase(sourceId);
    // Queued saves never run and a running one deletes what it wrote: nothing comes back after the delete.
    cancelSaves(sourceId);
    m_store.deleteScan(sourceId);
    stopUpdater(sourceId);
    s->setSavedInfo(std::nullopt);
    s->setScanDate(std::nullopt);
    s->setPendingCollected({}, {});
    // A scan (also one still computing its accounting) or load of the results just cleared ends unseen.
    abandonJobs(s);
    s->setState(Source::State::idle());
    s->setProgress(std::nullopt);
    if (m_page.isReportOf(sourceId)) setPage(Page::sources());
    // Only a non-favourite folder leaves the list; volumes and favourite folders stay as idle
    // entries.
    if (s->kind().isFolder() && !s->isFavorite()) {
        std::vector<std::shared_ptr<Source>> list;
        for (const std::shared_ptr<Source>& listed : m_sources)
            if (listed->id() != sourceId) list.push_back(listed);
        setSources(std::move(list));
    }
}

} // namespace hv
