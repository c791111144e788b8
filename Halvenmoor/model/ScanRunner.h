#pragma once

#include <memory>

namespace hv {

class AppModel;
class Source;

/// Scan orchestration as the sources list calls it: start a scan of a listed source, or open the report
/// of a scanned one. The scan orchestration implements it. Main thread only.
class ScanRunner {
public:
    virtual ~ScanRunner() = default;
    /// Starts scanning `source` (does nothing while it is already scanning).
    virtual void scan(AppModel& model, const std::shared_ptr<Source>& source) = 0;
    /// Shows the report of the scanned `source`.
    virtual void openReport(AppModel& model, const std::shared_ptr<Source>& source) = 0;
};

} // namespace hv
