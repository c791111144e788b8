#pragma once

#include "platform/UpdateService.h"
#include "services/AppUpdater.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace hv {

class Environment;
class RemoteSettings;

/// The updater as the shell reaches it: start() creates the app's AppUpdater (which starts its controller);
/// the checks and settings go to that controller; a staged update is switched to when the app quits; and
/// isUpdateRequired() follows HV_FORCE_UPDATE and the remote minimum, telling its observer when remote
/// values change. Main thread only; the environment and remote settings must outlive it.
class AppUpdateService final : public QObject, public UpdateService {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<AppUpdater>()>;

    AppUpdateService(Factory make, const Environment& environment, RemoteSettings& remote,
                     QString installedVersion, QObject* parent = nullptr);
    ~AppUpdateService() override;

    /// The app's updater; null before start().
    [[nodiscard]] AppUpdater* updater() const { return m_updater.get(); }

    void start() override;
    void checkForUpdates() override;
    void checkInBackground() override;
    [[nodiscard]] bool canCheckForUpdates() const override;
    [[nodiscard]] std::optional<QUrl> feedUrl() const override;
    [[nodiscard]] bool automaticallyChecks() const override;
    void setAutomaticallyChecks(bool on) override;
    [[nodiscard]] bool automaticallyDownloads() const override;
    void setAutomaticallyDownloads(bool on) override;
    [[nodiscard]] bool isUpdateRequired() const override;
    void setRequirementObserver(std::function<void()> changed) override;

private:
    Factory m_make;
    const Environment& m_environment;
    QPointer<RemoteSettings> m_remote;
    QString m_installedVersion;
    std::unique_ptr<AppUpdater> m_updater;
    std::function<void()> m_requirementChanged;
};

} // namespace hv
