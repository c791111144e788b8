#pragma once

#include <QDateTime>

namespace hv {

/// The launch record (first and last opening, number of launches), updated once per launch. Never fails
/// towards the caller. Main thread only. InstallHistory is the real one; NullLaunchRecord keeps nothing.
class LaunchRecord {
public:
    virtual ~LaunchRecord() = default;
    virtual void recordLaunch(const QDateTime& now) = 0;
};

} // namespace hv
