#pragma once

#include "services/AppUpdaterState.h"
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
/// to start: <reason>" is always logged and the reason recorded once under "updater-start", and nothing
/// else happens (a user-initiated check then shows the reason). Main thread only.
class AppUpdater final : public QObject, public UpdaterDelegate {
    Q_OBJECT
public:
    using State = AppUpdaterState;
    using ReadyUpdate = AppUpdaterState::ReadyUpdate;

    static constexpr const char* feedUrlKey = "HVUpdateFeedURL";

    struct Dependencies {
        Updater::Dependencies updater;
        const Environment& environment;
        ErrorRecorder& errors;
        const RemoteSettings& remoteSettings;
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

    /// "HV update: <message>" (queries of URLs removed) while HV_TRACE is set.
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

    Dependencies m_deps;
    State* m_state;
    std::unique_ptr<Updater> m_controller;
};

} // namespace hv
