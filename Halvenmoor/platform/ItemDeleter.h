#pragma once

#include "delete/DeletionItem.h"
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
    /// `done` items are finished; `outcome` is the last one's.
    using ItemFinished = std::function<void(std::size_t done, const DeletionOutcome& outcome)>;
    virtual ~ItemDeleter() = default;
    /// Deletes `items` in order with `mode`, each only while its path leads to its identity; calls
    /// `onItemFinished` after each. Should return one outcome per item in order; callers do not rely on it.
    /// Never throws.
    [[nodiscard]] virtual std::vector<DeletionOutcome> deleteItems(const std::vector<DeletionItem>& items,
                                                                   DeletionMode mode,
                                                                   const ItemFinished& onItemFinished) = 0;
};

} // namespace hv
