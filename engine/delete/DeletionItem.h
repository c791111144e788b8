#pragma once

#include "delete/ItemKind.h"
#include "delete/ObjectStamp.h"
#include "delete/RecordedContents.h"
#include "tree/FileIdentity.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

/// One item to delete: where it is and, when known, which object it must still be.
struct DeletionItem {
    std::string path; ///< bytes
    /// The object recorded for the path (FileTree::identity); the item is removed only while the path still
    /// leads to it. Without one, whatever is at the path is removed.
    std::optional<FileIdentity> identity;
    /// The kind it must still have, checked with the identity.
    ItemKind kind = ItemKind::unknown;

    /// The object as it was when it was put in the Waste bin: the item is removed only while its path leads
    /// to an object with this very stamp (an inode number reused by a newer object does not match).
    std::optional<ObjectStamp> stamp;
    /// The scanned folder the item lies in (a prefix of `path`) and the identities of the folders from it
    /// down to the item's folder, both included. With them, the item's folder is reached from the scanned
    /// folder one component at a time, following no link, and each folder must still be the one recorded;
    /// otherwise nothing of the item is removed and it is `changed`.
    std::string scannedFolder;
    std::vector<FileIdentity> folderChain;
    /// For a folder removed for good: what the tree records below it. Only those entries go, each while it
    /// is the object recorded when the tree last read its folder (ObjectStamp::existedBefore); anything else
    /// stays with the folders that hold it. Without it, a folder goes with all it holds.
    std::shared_ptr<const RecordedContents> contents;
    /// Once it reads true, the removal stops before its next entry: the item fails as stopped, with the
    /// bytes it freed so far, and the items after it are not started (the app's quit sets it). Shared by
    /// the items of one run; may be set from any thread.
    std::shared_ptr<const std::atomic<bool>> stopRequested;
};

} // namespace hv
