#include "platform/linux/EngineItemDeleter.h"

#include "delete/Deleter.h"

namespace hv {

std::vector<DeletionOutcome> EngineItemDeleter::deleteItems(const std::vector<std::string>& paths,
                                                            DeletionMode mode,
                                                            const ItemFinished& onItemFinished) {
    if (m_trash) return Deleter::deleteItems(paths, mode, onItemFinished, *m_trash);
    return Deleter::deleteItems(paths, mode, onItemFinished);
}

} // namespace hv
