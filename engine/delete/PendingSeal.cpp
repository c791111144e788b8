#include "delete/PendingSeal.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace hv {

namespace {

const std::optional<ContentsSeal>& none() {
    static const std::optional<ContentsSeal> empty;
    return empty;
}

} // namespace

PendingSeal::PendingSeal(std::optional<ContentsSeal> ready) {
    if (!ready) return;
    std::promise<std::optional<ContentsSeal>> promise;
    promise.set_value(std::move(ready));
    m_result =
        std::make_shared<std::shared_future<std::optional<ContentsSeal>>>(promise.get_future().share());
}

PendingSeal PendingSeal::start(Compute compute, const Runner& runner) {
    auto promise = std::make_shared<std::promise<std::optional<ContentsSeal>>>();
    PendingSeal pending;
    pending.m_result =
        std::make_shared<std::shared_future<std::optional<ContentsSeal>>>(promise->get_future().share());
    // A failure leaves the folder unsealed rather than taking the app down.
    // Only the copies of the PendingSeal hold the result: when they are gone, no one will ask for it.
    const std::weak_ptr<std::shared_future<std::optional<ContentsSeal>>> wanted = pending.m_result;
    auto task = [compute = std::move(compute), promise, wanted]() mutable {
        std::optional<ContentsSeal> seal;
        try {
            seal = compute([&wanted] { return wanted.expired(); });
        } catch (const std::exception&) {
        }
        // What it read (the frozen tree) is let go before anyone is told: the tree then stops copying pages.
        compute = nullptr;
        promise->set_value(std::move(seal));
    };
    if (runner) {
        runner(std::move(task));
        return pending;
    }
    try {
        // Detached, unlike std::async: an item taken out of the bin at once must not wait for its seal.
        std::thread(task).detach(); // a copy: when no thread starts, `task` is still whole here
    } catch (const std::system_error&) {
        // No thread to be had: computed here, late but the same.
        task();
    }
    return pending;
}

const std::optional<ContentsSeal>& PendingSeal::get() const {
    return m_result ? m_result->get() : none();
}

bool PendingSeal::isReady() const {
    return !m_result || m_result->wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool operator==(const PendingSeal& a, const PendingSeal& b) {
    if (a.m_result == b.m_result) return true;
    if (!a.isReady() || !b.isReady()) return false;
    return a.get() == b.get();
}

} // namespace hv
