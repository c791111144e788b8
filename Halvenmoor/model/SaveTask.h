#pragma once

#include <cstdint>
#include <future>

namespace hv {

/// One save of a source (or a rewrite of its description) as AppModel::saveTasks holds it: the way to wait
/// for its end, and a serial number that tells two tasks apart. Copies share the task.
struct SaveTask {
    uint64_t serial = 0;
    std::shared_future<void> done;

    /// Whether the task has finished (whatever its outcome); an empty task has.
    [[nodiscard]] bool isFinished() const {
        return !done.valid() || done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    friend bool operator==(const SaveTask& a, const SaveTask& b) { return a.serial == b.serial; }
};

} // namespace hv
