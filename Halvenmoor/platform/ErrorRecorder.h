#pragma once

#include <QString>

namespace hv {

/// Records a failure with the crash-report service as a non-fatal report, tagged with a context ("scan",
/// "load-saved-scan", "quick-admin-rescan", "admin-scan"). Never fails; does nothing when the service is not
/// configured. Main thread only. The error-report service replaces the stand-in below.
class ErrorRecorder {
public:
    virtual ~ErrorRecorder() = default;
    virtual void recordError(const QString& error, const QString& context) = 0;
};

} // namespace hv
