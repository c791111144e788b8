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

PendingSeal PendingSeal::start(std::function<std::optional<ContentsSeal>()> compute) {
    // A failure leaves the folder unsealed rather than taking the app down.
    const auto run = [](const std::function<std::optional<ContentsSeal>()>& body) {
        try {
            return body();
        } catch (const std::exception&) {
            return std::optional<ContentsSeal>();
        }
    };
    auto promise = std::make_shared<std::promise<std::optional<ContentsSeal>>>();
    PendingSeal pending;
    pending.m_result =
        std::make_shared<std::shared_future<std::optional<ContentsSeal>>>(promise->get_future().share());
    try {
        // Detached, unlike std::async: an item taken out of the bin at once must not wait for its seal.
        std::thread([run, compute, promise] { promise->set_value(run(compute)); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: computed here, late but the same.
        promise->set_value(run(compute));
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
