#pragma once

#include "delete/Trash.h"
#include "platform/ItemDeleter.h"

#include <optional>

namespace hv {

/// The engine's Deleter behind the ItemDeleter seam: the current user's Trash, or a given one (tests point
/// it at a private home). Stateless apart from the trash; any thread.
class EngineItemDeleter final : public ItemDeleter {
public:
    EngineItemDeleter() = default;
    explicit EngineItemDeleter(Trash trash) : m_trash(std::move(trash)) {}

    [[nodiscard]] std::vector<DeletionOutcome> deleteItems(const std::vector<DeletionItem>& items,
                                                           DeletionMode mode,
                                                           const ItemFinished& onItemFinished) override;
    [[nodiscard]] std::vector<DeletionOutcome> deleteItems(const std::vector<DeletionItem>& items,
                                                           DeletionMode mode,
                                                           const ItemFinished& onItemFinished,
                                                           const ItemProgress& onProgress) override;

private:
    std::optional<Trash> m_trash;
};

} // namespace hv
