#pragma once

#include "model/LiveUpdaterHandle.h"

namespace hvtest {

/// A live updater that follows nothing; knows only whether it was stopped.
class InertLiveUpdater final : public hv::LiveUpdaterHandle {
public:
    void stop() override { m_stopped = true; }
    [[nodiscard]] bool isStopped() const { return m_stopped; }

private:
    bool m_stopped = false;
};

} // namespace hvtest
