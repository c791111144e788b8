#pragma once

#include "platform/ErrorRecorder.h"

namespace hv {

/// An ErrorRecorder for a process whose crash-report service is not configured: records nothing.
class NullErrorRecorder final : public ErrorRecorder {
public:
    void recordError(const QString&, const QString&) override {}
};

} // namespace hv
