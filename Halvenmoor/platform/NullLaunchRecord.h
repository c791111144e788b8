#pragma once

#include "platform/LaunchRecord.h"

namespace hv {

/// A LaunchRecord that keeps nothing.
class NullLaunchRecord final : public LaunchRecord {
public:
    void recordLaunch(const QDateTime&) override {}
};

} // namespace hv
