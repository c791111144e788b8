#pragma once

#include "platform/CrashReporting.h"

namespace hv {

/// Crash reporting that is never configured: records nothing.
class NullCrashReporting final : public CrashReporting {
public:
    void configure() override {}
    [[nodiscard]] bool isConfigured() const override { return false; }
    void recordError(const QString&, const QString&) override {}
};

} // namespace hv
