#pragma once

#include "delete/ContentsSeal.h"

#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace hv {

/// A folder's seal, perhaps still being computed on another thread from a copy of the tree frozen at the
/// collect: whatever the tree records after that never gets into it. Copies share the one result. Until it is
/// ready, whoever needs it waits; a computation that fails gives no seal (the folder is then treated as
/// unsealed, and nothing of it is removed for good).
class PendingSeal {
public:
    /// Runs `task` once, at once or later, on another thread (a test may hold it back); must not throw.
    using Runner = std::function<void(std::function<void()> task)>;

    /// No seal.
    PendingSeal() = default;
    /// A seal known already (none for an empty optional).
    explicit PendingSeal(std::optional<ContentsSeal> ready);

    /// Computes a seal. `abandoned` tells, from any thread, that every copy of the PendingSeal is gone (the
    /// item left the bin): the computation may stop there and give nothing.
    using Compute = std::function<std::optional<ContentsSeal>(const std::function<bool()>& abandoned)>;

    /// Runs `compute` through `runner`; without one, on a detached thread of its own (or, when no thread
    /// can be had, right here). `compute` must own everything it reads.
    [[nodiscard]] static PendingSeal start(Compute compute, const Runner& runner = {});

    /// The seal, waiting for it if it is still being computed; none when there is no seal.
    [[nodiscard]] const std::optional<ContentsSeal>& get() const;
    /// Whether get() would return without waiting.
    [[nodiscard]] bool isReady() const;

    /// The same result: copies of one computation, or two seals known alike.
    friend bool operator==(const PendingSeal& a, const PendingSeal& b);

private:
    std::shared_ptr<std::shared_future<std::optional<ContentsSeal>>> m_result;
};

} // namespace hv
