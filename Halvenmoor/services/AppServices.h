#pragma once

#include "platform/CrashReporting.h"
#include "services/CrashReporter.h"
#include "services/RemoteConfigClient.h"
#include "services/RemoteSettings.h"
#include "services/ServicesConfig.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <atomic>
#include <memory>

namespace hv {

class BackgroundPool;
class Clock;
class Environment;
class HttpClient;
class Scheduler;

/// Error reports and remote settings, started once at launch when "services.json" is present.
///
/// Until configure() has found a valid configuration (and for good when there is none), recordError and
/// breadcrumb do nothing, no crash handler is installed, nothing is sent and RemoteSettings answers its
/// defaults. Its failures are never shown; they never stop the app.
///
/// recordError and breadcrumb may be called from any thread; everything else on the main thread. The
/// object lives for the whole process.
class AppServices final : public QObject, public CrashReporting {
    Q_OBJECT
public:
    struct Dependencies {
        HttpClient& http;
        const Clock& clock;
        Scheduler& scheduler;
        const Environment& environment;
        BackgroundPool& pool;
        RemoteSettings& remoteSettings;
        QString configFile; ///< ServicesConfig::locate(); empty: not configured
        QString
            appDataFolder; ///< "$XDG_DATA_HOME/Halvenmoor": Reports/, the cache and the identity live here
        QString version;
        QString homePath; ///< replaced by "~" in reports, breadcrumbs and trace lines
        /// Off only in tests that must not leave handlers in their own process.
        bool installCrashHandler = true;
    };

    static constexpr std::chrono::seconds minimumFetchInterval{3600};

    explicit AppServices(Dependencies dependencies, QObject* parent = nullptr);
    ~AppServices() override;

    /// Reads the configuration and starts everything; a second call, and a call without a valid
    /// configuration, do nothing. Collects the report of a crashed previous launch, installs the crash
    /// handler, sends pending reports and starts the remote settings (configureRemoteConfig).
    void configure() override;
    /// Activates the cached remote values, fetches new ones (raising `version` by one when the fetch
    /// succeeds, changed or not) and re-fetches every minimumFetchInterval (raising `version` only when
    /// values changed). Under HV_TRACE also traces the installation id. Nothing without a remote URL.
    void configureRemoteConfig(RemoteSettings& settings);

    /// Records one non-fatal error when configured: `userInfo` with "context" set to `context`.
    void recordError(const QString& error, const QString& context) override;
    void recordError(const QString& error, const QString& context, const QVariantMap& userInfo);
    /// Adds a line to the breadcrumbs of later reports when configured.
    void breadcrumb(const QString& line) override;

    /// Whether configure() found a valid configuration.
    [[nodiscard]] bool isConfigured() const override { return m_configured; }
    /// The reporter; null unless configured with a crash-report URL.
    [[nodiscard]] CrashReporter* crashReporter() const { return m_reporter.load(std::memory_order_acquire); }
    /// The remote-values client; null unless configured with a remote-config URL.
    [[nodiscard]] RemoteConfigClient* remoteConfigClient() const { return m_remoteConfig.get(); }

private:
    void trace(const QString& area, const QString& message) const;
    void scheduleRefetch();

    Dependencies m_deps;
    bool m_configured = false;
    ServicesConfig m_config;
    std::unique_ptr<PrivacyFilter> m_filter;
    std::unique_ptr<CrashReporter> m_ownedReporter;
    std::atomic<CrashReporter*> m_reporter{nullptr};
    std::unique_ptr<RemoteConfigClient> m_remoteConfig;
    QPointer<RemoteSettings> m_remoteTarget;
};

} // namespace hv
