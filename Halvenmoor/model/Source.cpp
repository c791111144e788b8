/*
 * Implements the factories and setters of a source. Volumes take their path and name as they are,
 * while folders standardize the path first and take the name from its last component. Most setters
 * emit only when assignChanged reports a new value, but kind, state and accounting notify on every
 * call. isStale and hasResults derive display facts from the scan date, the origin and the state.
 */
#include "model/Source.h"

#include "model/AssignChanged.h"
#include "platform/IconProvider.h"
#include "scan/DiskScanner.h"
#include "tree/FileTree.h"

namespace hv {

namespace {

// Network is checked first, so a non-local ejectable volume still gets the network icon.
IconProvider::Kind iconKindOf(const VolumeInfo& v) {
    if (!v.isLocal) return IconProvider::Kind::networkVolume;
    if (v.isEjectable) return IconProvider::Kind::removableVolume;
    return IconProvider::Kind::localVolume;
}

} // namespace

Source::Source(std::string id, Kind kind, QString name, QIcon icon)
    : m_id(std::move(id)), m_kind(std::move(kind)), m_name(std::move(name)), m_icon(std::move(icon)) {}

std::shared_ptr<Source> Source::forVolume(const VolumeInfo& volume, const IconProvider& icons) {
    // Built with new instead of make_shared because the constructor is private.
    return std::shared_ptr<Source>(new Source(volume.path, Kind::volume(volume),
                                              QString::fromStdString(volume.name),
                                              icons.icon(volume.path, iconKindOf(volume))));
}

std::shared_ptr<Source> Source::forFolder(const std::string& path, const IconProvider& icons) {
    // The id is standardized first, so the name and the icon derive from the same path that
    // becomes the id.
    std::string id = DiskScanner::standardizedPath(path);
    QString name = displayName(id);
    QIcon icon = icons.icon(id, IconProvider::Kind::folder);
    return std::shared_ptr<Source>(
        new Source(std::move(id), Kind::folder(), std::move(name), std::move(icon)));
}

QString Source::displayName(const std::string& path) {
    // The root has nothing after its slash, so it is named "/" itself; for example,
    // "/Users/a/Photos" gives "Photos", and a path with no slash is returned whole.
    if (path == "/") return QStringLiteral("/");
    const size_t slash = path.find_last_of('/');
    return QString::fromUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
}

void Source::setKind(Kind kind) {
    // There is no change check here, so an assignment of an equal kind still emits.
    m_kind = std::move(kind);
    emit kindChanged();
}

void Source::setName(const QString& name) {
    if (assignChanged(m_name, name)) emit nameChanged();
}

void Source::setIcon(const QIcon& icon) {
    // Icons compare by cache key, so a different QIcon with the same look still replaces the old
    // one and notifies.
    if (m_icon.cacheKey() == icon.cacheKey()) return;
    m_icon = icon;
    emit iconChanged();
}

void Source::setState(State state) {
    // There is no change check here, so setting the same state again still emits.
    m_state = std::move(state);
    emit stateChanged();
}

void Source::setProgress(std::optional<double> progress) {
    if (assignChanged(m_progress, progress)) emit progressChanged();
}

void Source::setFavorite(bool favorite) {
    if (assignChanged(m_isFavorite, favorite)) emit isFavoriteChanged();
}

void Source::setAccounting(ContainerAccounting accounting) {
    m_accounting = std::move(accounting);
    emit accountingChanged();
}

void Source::setRestrictedCount(int64_t count) {
    if (assignChanged(m_restrictedCount, count)) emit restrictedCountChanged();
}

void Source::setRestrictedPaths(std::vector<std::string> paths) {
    if (assignChanged(m_restrictedPaths, std::move(paths))) emit restrictedPathsChanged();
}

void Source::setAdminActivity(std::optional<QString> activity) {
    if (assignChanged(m_adminActivity, std::move(activity))) emit adminActivityChanged();
}

void Source::setAdminError(std::optional<QString> error) {
    if (assignChanged(m_adminError, std::move(error))) emit adminErrorChanged();
}

void Source::setSavedInfo(std::optional<SavedScanInfo> info) {
    if (assignChanged(m_savedInfo, std::move(info))) emit savedInfoChanged();
}

void Source::setScanDate(std::optional<std::chrono::system_clock::time_point> date) {
    if (assignChanged(m_scanDate, date)) emit scanDateChanged();
}

void Source::setPendingCollected(std::vector<std::string> paths,
                                 std::vector<std::optional<CollectedStamp>> stamps) {
    // Stamps are rebuilt against the new paths on every call, even when the paths are unchanged;
    // only a change of the path list emits.
    m_pendingCollectedStamps = SavedScanInfo::stampsFor(paths, std::move(stamps));
    if (assignChanged(m_pendingCollectedPaths, std::move(paths))) emit pendingCollectedPathsChanged();
}

void Source::setLoadingSaved(bool loading) {
    if (assignChanged(m_isLoadingSaved, loading)) emit isLoadingSavedChanged();
}

void Source::setFromSavedScan(bool fromSaved) {
    if (assignChanged(m_isFromSavedScan, fromSaved)) emit isFromSavedScanChanged();
}

bool Source::isStale(std::chrono::system_clock::time_point now, bool updatesLive) const {
    // With no scan date, the results are never stale.
    if (!m_scanDate) return false;
    // For example, a scan 18,000 s old with live updates on is stale only when it was loaded from
    // a saved scan; a scan exactly 14,400 s old is not stale.
    if (now - *m_scanDate <= std::chrono::seconds(14'400)) return false;
    return !updatesLive || m_isFromSavedScan;
}

bool Source::hasResults() const {
    // A saved scan counts even while the state is idle or failed.
    return m_state.is(State::Case::scanned) || m_savedInfo.has_value();
}

} // namespace hv
