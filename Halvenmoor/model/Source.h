#pragma once

#include "archive/SavedScanInfo.h"
#include "delete/CollectedStamp.h"
#include "platform/CancellationToken.h"
#include "volumes/ContainerAccounting.h"
#include "volumes/VolumeInfo.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

class DiskScanner;
class FileTree;
class IconProvider;

/// One scannable thing of the sources list: a mounted volume or a folder the user added.
///
/// Shared by std::shared_ptr; its identity is its `id`, the standardized absolute root path (bytes), which
/// keys reports, live updaters, save tasks, the report page and the saved-scan store. Observed fields
/// have a getter and a `…Changed()` signal that fires when an assignment changes the value; `kind`,
/// `state` and `accounting` notify on every assignment. Main thread only.
class Source : public QObject {
    Q_OBJECT
public:
    /// What the source is: a mounted volume (with its catalogue facts) or a folder.
    class Kind {
    public:
        [[nodiscard]] static Kind folder() { return Kind(); }
        [[nodiscard]] static Kind volume(VolumeInfo info) {
            Kind k;
            k.m_volume = std::move(info);
            return k;
        }
        [[nodiscard]] bool isVolume() const { return m_volume.has_value(); }
        [[nodiscard]] bool isFolder() const { return !m_volume; }
        /// The volume's facts; nullptr for a folder.
        [[nodiscard]] const VolumeInfo* volumeInfo() const { return m_volume ? &*m_volume : nullptr; }
        friend bool operator==(const Kind&, const Kind&) = default;

    private:
        std::optional<VolumeInfo> m_volume;
    };

    /// The scan state. A scanned state holds the tree shown; trees compare by identity.
    class State {
    public:
        enum class Case { idle, scanning, scanned, failed };
        [[nodiscard]] static State idle() { return State(Case::idle); }
        [[nodiscard]] static State scanning() { return State(Case::scanning); }
        [[nodiscard]] static State scanned(std::shared_ptr<FileTree> tree) {
            State s(Case::scanned);
            s.m_tree = std::move(tree);
            return s;
        }
        [[nodiscard]] static State failed(QString message) {
            State s(Case::failed);
            s.m_message = std::move(message);
            return s;
        }
        [[nodiscard]] Case kind() const { return m_case; }
        [[nodiscard]] bool is(Case c) const { return m_case == c; }
        /// The tree of a scanned state; null otherwise.
        [[nodiscard]] const std::shared_ptr<FileTree>& tree() const { return m_tree; }
        /// The message of a failed state; empty otherwise.
        [[nodiscard]] const QString& message() const { return m_message; }
        friend bool operator==(const State&, const State&) = default;

    private:
        explicit State(Case c) : m_case(c) {}
        Case m_case;
        std::shared_ptr<FileTree> m_tree;
        QString m_message;
    };

    /// A source for a mounted volume: id = its path, name = its name, the volume icon.
    [[nodiscard]] static std::shared_ptr<Source> forVolume(const VolumeInfo& volume,
                                                           const IconProvider& icons);
    /// A source for a folder: id = `path` standardized (dot segments resolved, no trailing "/"), name = the
    /// last path component as text, the folder icon. Nothing on disk is examined.
    [[nodiscard]] static std::shared_ptr<Source> forFolder(const std::string& path,
                                                           const IconProvider& icons);

    /// The root path as the sources list shows it: the last component, "/" for the root (bytes decoded as
    /// UTF-8, bad sequences as U+FFFD).
    [[nodiscard]] static QString displayName(const std::string& path);

    [[nodiscard]] const std::string& id() const { return m_id; }

    [[nodiscard]] const Kind& kind() const { return m_kind; }
    void setKind(Kind kind);
    [[nodiscard]] const QString& name() const { return m_name; }
    void setName(const QString& name);
    [[nodiscard]] const QIcon& icon() const { return m_icon; }
    void setIcon(const QIcon& icon);
    [[nodiscard]] const State& state() const { return m_state; }
    void setState(State state);
    /// Fraction 0 to 1 of a running volume scan; nothing when unknown.
    [[nodiscard]] std::optional<double> progress() const { return m_progress; }
    void setProgress(std::optional<double> progress);
    [[nodiscard]] bool isFavorite() const { return m_isFavorite; }
    void setFavorite(bool favorite);
    [[nodiscard]] const ContainerAccounting& accounting() const { return m_accounting; }
    void setAccounting(ContainerAccounting accounting);
    [[nodiscard]] int64_t restrictedCount() const { return m_restrictedCount; }
    void setRestrictedCount(int64_t count);
    /// A sample (at most 50) of the folders the last scan could not read.
    [[nodiscard]] const std::vector<std::string>& restrictedPaths() const { return m_restrictedPaths; }
    void setRestrictedPaths(std::vector<std::string> paths);
    [[nodiscard]] const std::optional<QString>& adminActivity() const { return m_adminActivity; }
    void setAdminActivity(std::optional<QString> activity);
    [[nodiscard]] const std::optional<QString>& adminError() const { return m_adminError; }
    void setAdminError(std::optional<QString> error);
    [[nodiscard]] const std::optional<SavedScanInfo>& savedInfo() const { return m_savedInfo; }
    void setSavedInfo(std::optional<SavedScanInfo> info);
    [[nodiscard]] std::optional<std::chrono::system_clock::time_point> scanDate() const { return m_scanDate; }
    void setScanDate(std::optional<std::chrono::system_clock::time_point> date);
    /// The earliest moment the scanned tree may have read a folder (a scan's start): an object born since
    /// may stand where the tree records another. None: not known.
    [[nodiscard]] std::optional<std::chrono::system_clock::time_point> recordedSince() const {
        return m_recordedSince;
    }
    void setRecordedSince(std::optional<std::chrono::system_clock::time_point> since) {
        m_recordedSince = since;
    }
    /// A tree from a saved scan that may lack what changed since this moment (saved before live updates had
    /// found it): live updates check every folder's changes since then. None: nothing is known to be missing.
    [[nodiscard]] std::optional<std::chrono::system_clock::time_point> checkSince() const {
        return m_checkSince;
    }
    void setCheckSince(std::optional<std::chrono::system_clock::time_point> since) { m_checkSince = since; }
    [[nodiscard]] const std::vector<std::string>& pendingCollectedPaths() const {
        return m_pendingCollectedPaths;
    }
    /// The objects the pending paths' items were when collected: one per path, or empty when not known.
    [[nodiscard]] const std::vector<std::optional<CollectedStamp>>& pendingCollectedStamps() const {
        return m_pendingCollectedStamps;
    }
    /// Sets both together; `stamps` are kept only when one per path (SavedScanInfo::stampsFor).
    void setPendingCollected(std::vector<std::string> paths,
                             std::vector<std::optional<CollectedStamp>> stamps);
    [[nodiscard]] bool isLoadingSaved() const { return m_isLoadingSaved; }
    void setLoadingSaved(bool loading);
    [[nodiscard]] bool isFromSavedScan() const { return m_isFromSavedScan; }
    void setFromSavedScan(bool fromSaved);

    /// The scanner of the running scan, kept so that it can be cancelled (not observed).
    [[nodiscard]] const std::shared_ptr<DiskScanner>& scanner() const { return m_scanner; }
    void setScanner(std::shared_ptr<DiskScanner> scanner) { m_scanner = std::move(scanner); }
    /// The cancellation of the last scan started; kept after it ends, replaced by the next (not observed).
    [[nodiscard]] const CancellationToken& scanTask() const { return m_scanTask; }
    void setScanTask(CancellationToken task) { m_scanTask = std::move(task); }

    /// Whether the shown results are old and nothing keeps them current: a scan date more than 4 hours
    /// (14,400 s) before `now`, and live updates off or the tree loaded from a saved scan.
    [[nodiscard]] bool isStale(std::chrono::system_clock::time_point now, bool updatesLive) const;
    /// A tree is shown or a saved scan can be opened.
    [[nodiscard]] bool hasResults() const;

signals:
    void kindChanged();
    void nameChanged();
    void iconChanged();
    void stateChanged();
    void progressChanged();
    void isFavoriteChanged();
    void accountingChanged();
    void restrictedCountChanged();
    void restrictedPathsChanged();
    void adminActivityChanged();
    void adminErrorChanged();
    void savedInfoChanged();
    void scanDateChanged();
    void pendingCollectedPathsChanged();
    void isLoadingSavedChanged();
    void isFromSavedScanChanged();

private:
    Source(std::string id, Kind kind, QString name, QIcon icon);

    const std::string m_id;
    Kind m_kind;
    QString m_name;
    QIcon m_icon;
    State m_state = State::idle();
    std::optional<double> m_progress;
    bool m_isFavorite = false;
    ContainerAccounting m_accounting;
    int64_t m_restrictedCount = 0;
    std::vector<std::string> m_restrictedPaths;
    std::optional<QString> m_adminActivity;
    std::optional<QString> m_adminError;
    std::optional<SavedScanInfo> m_savedInfo;
    std::optional<std::chrono::system_clock::time_point> m_scanDate;
    std::optional<std::chrono::system_clock::time_point> m_recordedSince;
    std::optional<std::chrono::system_clock::time_point> m_checkSince;
    std::vector<std::string> m_pendingCollectedPaths;
    std::vector<std::optional<CollectedStamp>> m_pendingCollectedStamps;
    bool m_isLoadingSaved = false;
    bool m_isFromSavedScan = false;
    std::shared_ptr<DiskScanner> m_scanner;
    CancellationToken m_scanTask;
};

} // namespace hv
