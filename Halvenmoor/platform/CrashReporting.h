#pragma once

#include "platform/ErrorRecorder.h"

namespace hv {

/// The error-report service as the app shell starts it: the ErrorRecorder the model records into, plus the
/// start at launch. Never fails towards the caller: without a configuration nothing is started, errors and
/// breadcrumbs are dropped. configure() and isConfigured() on the main thread; recordError and breadcrumb
/// from any thread. AppServices is the real one; NullCrashReporting is never configured.
class CrashReporting : public ErrorRecorder {
public:
    /// Starts crash reporting and remote settings; later calls do nothing.
    virtual void configure() = 0;
    /// Whether configure() found a configuration.
    [[nodiscard]] virtual bool isConfigured() const = 0;
};

} // namespace hv
