#pragma once

#include <QDateTime>

namespace hv {

/// The launch record (first and last opening, number of launches), updated once per launch. Never fails
/// towards the caller. Main thread only. The launch-record service replaces the stand-in below.
class LaunchRecord {
public:
    virtual ~LaunchRecord() = default;
    virtual void recordLaunch(const QDateTime& now) = 0;
};

} // namespace hv
