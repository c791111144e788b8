#pragma once

#include "services/AppUpdaterState.h"
#include "services/PrivacyFilter.h"
#include "services/Updater.h"
#include "services/UpdaterDelegate.h"

#include <QObject>
#include <memory>

namespace hv {

class Environment;
class ErrorRecorder;
class RemoteSettings;

/// The app's one updater: owns the update controller (Updater), acts as its delegate, and turns its events
/// into the State the views read, with "HV update: …" trace lines while HV_TRACE is set.
///
/// Creating it sets the fake ready update of HV_UPDATE_READY, then starts the controller: on success, with
/// automatic checks on, a background check starts at once; on failure the line "HV update: updater failed
/// to start: <reason>" is always logged and nothing else happens (a user-initiated check then shows the
/// reason). A failure is recorded under "updater-start" only the first time its reason comes up: a build
/// that is not in an installation of the user's is refused at every launch, and that is no news after the
/// first. Log lines pass the PrivacyFilter (the home folder as "~"). Main thread only.
class AppUpdater final : public QObject, public UpdaterDelegate {
    Q_OBJECT
public:
    using State = AppUpdaterState;
    using ReadyUpdate = AppUpdaterState::ReadyUpdate;

    static constexpr const char* feedUrlKey = "HVUpdateFeedURL";
    /// The start failure recorded last (as filtered for the log); removed once the updater starts.
    static constexpr const char* reportedStartFailureKey = "updates.reportedStartFailure";

    struct Dependencies {
        Updater::Dependencies updater;
        const Environment& environment;
        ErrorRecorder& errors;
        const RemoteSettings& remoteSettings;
        QString homePath; ///< shown as "~" in log lines
    };

    /// Creates and starts the controller (see above). The dependencies must outlive it. The first instance
    /// alive becomes shared().
    explicit AppUpdater(Dependencies dependencies, QObject* parent = nullptr);
    ~AppUpdater() override;

    /// The process's updater, whose state the toolbars' restart buttons show; null before one exists.
    [[nodiscard]] static AppUpdater* shared();

    [[nodiscard]] State& state() { return *m_state; }
    [[nodiscard]] Updater& controller() { return *m_controller; }

    /// Whether the update screen must replace every page (HV_FORCE_UPDATE, or below the remote minimum).
    [[nodiscard]] bool isUpdateRequired() const;
    /// The installed version as the update screen names it ("0" when unknown).
    [[nodiscard]] QString installedVersion() const;

    /// "HV update: <message>" (through the PrivacyFilter) while HV_TRACE is set.
    void traceUpdate(const QString& message) const;

private:
    std::optional<QString> feedUrlString() override;
    void didLoadFeed(qsizetype itemCount) override;
    void didFindValidUpdate(const UpdateItem& item) override;
    void didNotFindUpdate(const QString& reason) override;
    void willDownloadUpdate(const UpdateItem& item) override;
    void didFailToDownload(const UpdateItem& item, const QString& error) override;
    void didDownloadUpdate(const UpdateItem& item) override;
    bool willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> installNow) override;
    void willInstallUpdate(const UpdateItem& item) override;
    void didAbort(const QString& error) override;

    void recordStartFailure(const QString& reason);

    Dependencies m_deps;
    PrivacyFilter m_filter;
    State* m_state;
    std::unique_ptr<Updater> m_controller;
};

} // namespace hv
