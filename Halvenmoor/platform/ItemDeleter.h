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
    /// From inside one item's removal, a few times a second: its position (0 for the first) and the bytes
    /// it has freed so far.
    using ItemProgress = std::function<void(std::size_t item, uint64_t freedSoFar)>;
    virtual ~ItemDeleter() = default;
    /// Deletes `items` in order with `mode`, each only while its path leads to its identity; calls
    /// `onItemFinished` after each. Should return one outcome per item in order; callers do not rely on it.
    /// Never throws.
    [[nodiscard]] virtual std::vector<DeletionOutcome> deleteItems(const std::vector<DeletionItem>& items,
                                                                   DeletionMode mode,
                                                                   const ItemFinished& onItemFinished) = 0;
    /// The same, reporting progress inside each item; a deleter that cannot reports none.
    [[nodiscard]] virtual std::vector<DeletionOutcome> deleteItems(const std::vector<DeletionItem>& items,
                                                                   DeletionMode mode,
                                                                   const ItemFinished& onItemFinished,
                                                                   const ItemProgress& /*onProgress*/) {
        return deleteItems(items, mode, onItemFinished);
    }
};

} // namespace hv
