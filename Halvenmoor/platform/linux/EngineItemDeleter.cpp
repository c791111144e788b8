#include "platform/linux/EngineItemDeleter.h"

#include "delete/Deleter.h"

namespace hv {

std::vector<DeletionOutcome> EngineItemDeleter::deleteItems(const std::vector<DeletionItem>& items,
                                                            DeletionMode mode,
                                                            const ItemFinished& onItemFinished) {
    if (m_trash) return Deleter::deleteItems(items, mode, onItemFinished, *m_trash);
    return Deleter::deleteItems(items, mode, onItemFinished);
}

} // namespace hv
