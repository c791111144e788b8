/*
 * Fronts the app's AppUpdater for the shell. start() builds it once through the factory and has it
 * install a staged update when the application is about to quit. Every check and setting forwards
 * to its controller and answers a default until the updater exists. The requirement observer is
 * told whenever the remote settings' version changes.
 */
#include "services/AppUpdateService.h"

#include "services/RemoteSettings.h"
#include "services/UpdateRequired.h"

#include <QCoreApplication>

namespace hv {

AppUpdateService::AppUpdateService(Factory make, const Environment& environment, RemoteSettings& remote,
                                   QString installedVersion, QObject* parent)
    : QObject(parent), m_make(std::move(make)), m_environment(environment), m_remote(&remote),
      m_installedVersion(std::move(installedVersion)) {
    // Every version change of the remote settings calls the observer, if one is set, whether or
    // not the requirement actually changed; the observer may be set after construction.
    connect(&remote, &RemoteSettings::versionChanged, this, [this] {
        if (m_requirementChanged) m_requirementChanged();
    });
}

AppUpdateService::~AppUpdateService() = default;

void AppUpdateService::start() {
    // A second start keeps the existing updater and adds no second quit connection.
    if (m_updater) return;
    m_updater = m_make();
    // "Install on quit": the switch happens as the event loop ends, whatever asked it to.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_updater) m_updater->controller().installOnQuit();
        });
}

void AppUpdateService::checkForUpdates() {
    if (m_updater) m_updater->controller().checkForUpdates();
}

void AppUpdateService::checkInBackground() {
    if (m_updater) m_updater->controller().checkInBackground();
}

bool AppUpdateService::canCheckForUpdates() const {
    return m_updater && m_updater->controller().canCheckForUpdates();
}

std::optional<QUrl> AppUpdateService::feedUrl() const {
    return m_updater ? m_updater->controller().feedUrl() : std::nullopt;
}

bool AppUpdateService::automaticallyChecks() const {
    // Before start, automatic checks read as on while automatic downloads read as off.
    return m_updater ? m_updater->controller().automaticallyChecks() : true;
}

void AppUpdateService::setAutomaticallyChecks(bool on) {
    if (m_updater) m_updater->controller().setAutomaticallyChecks(on);
}

bool AppUpdateService::automaticallyDownloads() const {
    return m_updater && m_updater->controller().automaticallyDownloads();
}

void AppUpdateService::setAutomaticallyDownloads(bool on) {
    if (m_updater) m_updater->controller().setAutomaticallyDownloads(on);
}

bool AppUpdateService::isUpdateRequired() const {
    // m_remote is a QPointer, so once the remote settings are destroyed no update is required.
    return m_remote && UpdateRequired::isUpdateRequired(m_environment, *m_remote, m_installedVersion);
}

void AppUpdateService::setRequirementObserver(std::function<void()> changed) {
    m_requirementChanged = std::move(changed);
}

} // namespace hv
