/*
 * Wires the optional crash reporter and remote-config client from a configuration file, once at
 * launch. configure() loads the config and builds the privacy filter. Given a crash-report URL, it
 * then builds a reporter that collects the last crash marker, may install the handler and uploads
 * pending reports before the reporter is published through an atomic pointer. It then calls
 * configureRemoteConfig, which starts the remote client and an hourly refetch that reschedules
 * itself and raises the remote settings' version on the main thread. recordError and breadcrumb
 * reach the reporter only after it is published, and trace lines pass the filter while HV_TRACE is
 * set.
 */
#include "services/AppServices.h"

#include "platform/BackgroundJob.h"
#include "platform/Environment.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Scheduler.h"
#include "services/InstallationId.h"
#include "services/RemoteSettings.h"

#include <QFileInfo>

namespace hv {

AppServices::AppServices(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {}

AppServices::~AppServices() = default;

void AppServices::configure() {
    // A second call returns here; a missing or empty config path leaves everything unconfigured
    // and logs nothing.
    if (m_configured) return;
    if (m_deps.configFile.isEmpty() || !QFileInfo::exists(m_deps.configFile)) return;
    QString problem;
    const std::optional<ServicesConfig> config = ServicesConfig::load(m_deps.configFile, &problem);
    // A config that fails to load is logged with its reason and leaves m_configured false, so
    // recordError and breadcrumb stay no-ops.
    if (!config) {
        hvLog("services", ("services.json is not used: " + problem).toStdString());
        return;
    }
    m_config = *config;
    // The filter exists from here on; before it, trace only strips URL queries.
    m_filter = std::make_unique<PrivacyFilter>(m_deps.homePath, m_config.apiKey);

    if (!m_config.crashReportUrl.isEmpty()) {
        CrashReporter::Options options;
        options.reportsFolder = m_deps.appDataFolder + QStringLiteral("/Reports");
        options.uploadUrl = m_config.crashReportUrl;
        options.apiKey = m_config.apiKey;
        options.version = m_deps.version;
        options.homePath = m_deps.homePath;
        m_ownedReporter = std::make_unique<CrashReporter>(options, m_deps.http, m_deps.clock, m_deps.pool);
        m_ownedReporter->collectCrashMarker();
        if (m_deps.installCrashHandler) m_ownedReporter->installCrashHandler();
        m_ownedReporter->uploadPending();
        // The reporter is published with release only after its setup calls, so a thread that
        // loads it with acquire in crashReporter() sees it after that setup.
        m_reporter.store(m_ownedReporter.get(), std::memory_order_release);
    }
    // This is set even without a crash-report URL: a valid config alone counts as configured, and
    // configureRemoteConfig requires that.
    m_configured = true;
    configureRemoteConfig(m_deps.remoteSettings);
}

void AppServices::configureRemoteConfig(RemoteSettings& settings) {
    // Does nothing before configure() succeeded, on a second call, or when the config names no
    // remote URL.
    if (!m_configured || m_remoteConfig || m_config.remoteConfigUrl.isEmpty()) return;
    RemoteConfigClient::Options options;
    options.url = m_config.remoteConfigUrl;
    options.apiKey = m_config.apiKey;
    options.cacheFile = m_deps.appDataFolder + QStringLiteral("/RemoteConfig.json");
    options.minimumFetchInterval = minimumFetchInterval;
    m_remoteConfig =
        std::make_unique<RemoteConfigClient>(options, m_deps.http, m_deps.clock, m_deps.pool, settings);
    // Kept as a guarded pointer for the refetch callbacks, which post to it later.
    m_remoteTarget = &settings;

    if (m_deps.environment.isSet("HV_TRACE")) {
        trace(QStringLiteral("installations"), QStringLiteral("asking for the installation id"));
        // The id lookup runs on the pool, away from the main thread; the last callback traces the
        // id and the error, writing "nil" and "none" for empty strings.
        runInBackground(
            m_deps.pool, QPointer<AppServices>(this),
            [path = m_deps.appDataFolder + QStringLiteral("/InstallationId")] {
                QString error;
                QString id = InstallationId::obtain(path, &error);
                return std::pair(id, error);
            },
            [](AppServices&) { return true; },
            [](AppServices& services, std::pair<QString, QString> answer) {
                services.trace(QStringLiteral("installations"),
                               QStringLiteral("installation id %1, error %2")
                                   .arg(answer.first.isEmpty() ? QStringLiteral("nil") : answer.first,
                                        answer.second.isEmpty() ? QStringLiteral("none") : answer.second));
            });
    }

    // The callback traces each outcome and leaves a breadcrumb on any error text, which only lands
    // when a reporter exists; the settings are captured through a QPointer.
    m_remoteConfig->start([this, target = QPointer<RemoteSettings>(&settings)](
                              RemoteConfigClient::Status status, const QString& error, bool) {
        trace(QStringLiteral("remote config"), QStringLiteral("status %1, error %2")
                                                   .arg(int(status))
                                                   .arg(error.isEmpty() ? QStringLiteral("none") : error));
        if (!error.isEmpty()) breadcrumb(QStringLiteral("Remote Config fetch failed: ") + error);
        // Both kinds of success raise it, changed or not: views read again what may be new.
        if (status != RemoteConfigClient::Status::failed)
            postToMain(target, [](RemoteSettings& remote) { remote.raiseVersion(); });
    });
    // The first refetch is scheduled right after start, one interval later.
    scheduleRefetch();
}

void AppServices::scheduleRefetch() {
    // In place of a push channel: fetch again every interval; only changed values raise the version.
    (void)m_deps.scheduler.schedule(minimumFetchInterval, [this, self = QPointer<AppServices>(this)] {
        if (!self || !m_remoteConfig) return;
        m_remoteConfig->fetchAndActivate(
            [target = m_remoteTarget](RemoteConfigClient::Status status, const QString&, bool changed) {
                // Unlike the start callback, only a fetch from the remote that changed values
                // raises the version here.
                if (status == RemoteConfigClient::Status::fetchedFromRemote && changed)
                    postToMain(target, [](RemoteSettings& remote) { remote.raiseVersion(); });
            });
        scheduleRefetch();
    });
}

void AppServices::recordError(const QString& error, const QString& context) {
    recordError(error, context, {});
}

void AppServices::recordError(const QString& error, const QString& context, const QVariantMap& userInfo) {
    // The reporter is loaded atomically, so this and breadcrumb can run on other threads; when it
    // is null (not configured, or no crash URL) the error is dropped.
    if (CrashReporter* reporter = crashReporter()) reporter->recordError(error, context, userInfo);
}

void AppServices::breadcrumb(const QString& line) {
    if (CrashReporter* reporter = crashReporter()) reporter->addBreadcrumb(line);
}

void AppServices::trace(const QString& area, const QString& message) const {
    if (!m_deps.environment.isSet("HV_TRACE")) return;
    // Called before the filter exists, trace falls back to removing URL queries.
    const QString safe = m_filter ? m_filter->apply(message) : withoutUrlQueries(message);
    hvLog(area.toStdString(), safe.toStdString());
}

} // namespace hv
