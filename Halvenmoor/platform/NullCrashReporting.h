#pragma once

#include "platform/CrashReporting.h"

namespace hv {

/// Crash reporting that is never configured (until the error-report service exists).
class NullCrashReporting final : public CrashReporting {
public:
    void configure() override {}
    [[nodiscard]] bool isConfigured() const override { return false; }
    void breadcrumb(const QString&) override {}
};

} // namespace hv
