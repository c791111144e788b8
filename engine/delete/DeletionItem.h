#pragma once

#include "delete/ItemKind.h"
#include "tree/FileIdentity.h"

#include <optional>
#include <string>

namespace hv {

/// One item to delete: where it is and, when known, which object it must still be.
struct DeletionItem {
    std::string path; ///< bytes
    /// The object recorded for the path (FileTree::identity); the item is removed only while the path still
    /// leads to it. Without one, whatever is at the path is removed.
    std::optional<FileIdentity> identity;
    /// The kind it must still have, checked with the identity.
    ItemKind kind = ItemKind::unknown;
};

} // namespace hv
