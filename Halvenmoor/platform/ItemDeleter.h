#pragma once

#include "delete/DeletionMode.h"
#include "delete/DeletionOutcome.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace hv {

/// Deletes the Waste bin's items on disk (the engine's Deleter in the app, fakes in tests). Runs on the
/// thread that calls it, which is never the main thread.
class ItemDeleter {
public:
    using ItemFinished = std::function<void(std::size_t done)>;
    virtual ~ItemDeleter() = default;
    /// Deletes `paths` (bytes) in order with `mode`; calls `onItemFinished` after each. Should return one
    /// outcome per path in order; callers do not rely on it. Never throws.
    [[nodiscard]] virtual std::vector<DeletionOutcome> deleteItems(const std::vector<std::string>& paths,
                                                                   DeletionMode mode,
                                                                   const ItemFinished& onItemFinished) = 0;
};

} // namespace hv
