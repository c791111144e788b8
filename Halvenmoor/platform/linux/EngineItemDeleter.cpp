/*
 * Forwards deletions to the engine's Deleter. It passes the stored Trash when one was given, and
 * otherwise lets the Deleter use its own default. The three-argument form is the four-argument one
 * with an empty progress callback.
 */
#include "platform/linux/EngineItemDeleter.h"

#include "delete/Deleter.h"

namespace hv {

std::vector<DeletionOutcome> EngineItemDeleter::deleteItems(const std::vector<DeletionItem>& items,
                                                            DeletionMode mode,
                                                            const ItemFinished& onItemFinished) {
    return deleteItems(items, mode, onItemFinished, {});
}

std::vector<DeletionOutcome> EngineItemDeleter::deleteItems(const std::vector<DeletionItem>& items,
                                                            DeletionMode mode,
                                                            const ItemFinished& onItemFinished,
                                                            const ItemProgress& onProgress) {
    // m_trash is set only by the constructor that takes a Trash.
    if (m_trash) return Deleter::deleteItems(items, mode, onItemFinished, *m_trash, onProgress);
    return Deleter::deleteItems(items, mode, onItemFinished, onProgress);
}

} // namespace hv
