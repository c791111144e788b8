#pragma once

#include "tree/NodeRef.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace hv {

/// What one FileTree::applyListing changed in one folder.
struct RefreshResult {
    /// A folder that appeared without a scanned subtree; it has no children yet.
    struct NewDirectory {
        std::string name; ///< raw name bytes
        NodeRef node;

        friend bool operator==(const NewDirectory&, const NewDirectory&) = default;
    };

    /// Old ref -> new ref of every kept child whose ref changed. Apply it as one simultaneous substitution:
    /// look each held ref up once and never look a result up again, since an in-place reorder can swap two
    /// refs (a -> b and b -> a).
    std::unordered_map<NodeRef, NodeRef> remap;
    /// Old children that were not kept (gone, changed kind, or replaced by a new subtree), in no particular
    /// order; they are no longer attached.
    std::vector<NodeRef> dropped;
    /// New folders without a subtree that are not mount points, in the folder's new block order.
    std::vector<NewDirectory> newDirectories;
    /// The folder's size change from the listing itself, before any new subtree was grafted.
    int64_t sizeDelta = 0;
};

} // namespace hv
