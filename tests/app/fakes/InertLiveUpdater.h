#pragma once

#include "model/LiveUpdaterHandle.h"

#include <functional>
#include <utility>

namespace hvtest {

/// A live updater that follows nothing; knows whether it was stopped, and runs `armedSave` (then forgets
/// it) when asked to save at once.
class InertLiveUpdater final : public hv::LiveUpdaterHandle {
public:
    void stop() override {
        m_stopped = true;
        armedSave = nullptr;
    }
    bool persistNow() override {
        if (!armedSave) return false;
        std::exchange(armedSave, nullptr)();
        return true;
    }
    [[nodiscard]] bool isStopped() const { return m_stopped; }

    std::function<void()> armedSave;

private:
    bool m_stopped = false;
};

} // namespace hvtest
