#pragma once

#include <atomic>
#include <memory>

namespace hv {

/// A cancellation flag shared by every copy: the owner cancels, the job asks. A cancelled job stops at its
/// next check and writes no state. Any thread.
class CancellationToken {
public:
    CancellationToken() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { m_flag->store(true, std::memory_order_release); }
    [[nodiscard]] bool isCancelled() const { return m_flag->load(std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

} // namespace hv
