#pragma once

#include <QString>

namespace hv {

/// Crash reports and remote settings as the app shell starts them. Never fails towards the caller: without a
/// configuration nothing is started and breadcrumbs are dropped. Main thread only. The error-report service
/// replaces the stand-in below.
class CrashReporting {
public:
    virtual ~CrashReporting() = default;
    /// Starts crash reporting and remote settings; later calls do nothing.
    virtual void configure() = 0;
    /// Whether configure() found a configuration.
    [[nodiscard]] virtual bool isConfigured() const = 0;
    /// Adds a line to the log sent with later reports (nothing when not configured).
    virtual void breadcrumb(const QString& line) = 0;
};

} // namespace hv
