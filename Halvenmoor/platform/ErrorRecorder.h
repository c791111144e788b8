#pragma once

#include <QString>

namespace hv {

/// Records a failure with the crash-report service as a non-fatal report, tagged with a context ("scan",
/// "load-saved-scan", "quick-admin-rescan", "admin-scan", "csv-export", "updater-start"), and keeps
/// breadcrumb lines for later reports. Never fails; does nothing when the service is not configured. Any
/// thread. AppServices is the real one; NullErrorRecorder records nothing.
class ErrorRecorder {
public:
    virtual ~ErrorRecorder() = default;
    virtual void recordError(const QString& error, const QString& context) = 0;
    /// Adds one line to the breadcrumbs that later reports carry; nothing by default.
    virtual void breadcrumb(const QString& line) { (void)line; }
};

} // namespace hv
