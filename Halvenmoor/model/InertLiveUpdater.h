#pragma once

#include "model/LiveUpdaterHandle.h"

namespace hv {

/// A live updater that follows nothing: the stand-in until live updates exist. Knows only whether it was
/// stopped.
class InertLiveUpdater final : public LiveUpdaterHandle {
public:
    void stop() override { m_stopped = true; }
    [[nodiscard]] bool isStopped() const { return m_stopped; }

private:
    bool m_stopped = false;
};

} // namespace hv
