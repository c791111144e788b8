#pragma once

#include "delete/DeletionItem.h"
#include "delete/DeletionMode.h"
#include "delete/DeletionOutcome.h"
#include "delete/Trash.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hv {

/// Empties the Waste bin: deletes paths one after another, to the Trash or for good. Stateless.
///
/// Symbolic links are never followed: a link among the paths, or inside a removed folder, is itself removed
/// or moved, never its target. Permanent removal never descends into another file system (a mount point or
/// bind mount below the item, a folder or a file): that item fails and the other file system is left
/// untouched. The immutable and append-only flags are the administrator's protection and are never cleared,
/// in either mode: an item they protect (on the item or on its folder) fails before anything of it is
/// removed, and one they protect below it fails when the removal reaches them; the text says so. Paths may
/// be of any length.
///
/// An item given with its identity (and stamp) is removed only while its path still leads to that object:
/// checked on the item as the removal reaches it through its folder's descriptor (a folder once more on the
/// descriptor that its contents are removed through, and before the emptied folder itself goes; a move to the
/// Trash just before the rename). An item that became another object is left whole and reported `changed`.
/// Given the folders from the scanned folder down, the item's folder is reached through them one component at
/// a time without following a link, and any of them that is not the folder recorded makes the item `changed`.
/// Given what the tree records below a folder removed for good, only those entries go, each while it is
/// still the object recorded; the rest stays with the folders that hold it.
///
/// Emptying a folder for good may remove the files of its folders on a few threads of its own, each file
/// checked as above; a folder goes only once everything below it went, and the callbacks run on the calling
/// thread.
///
/// Freed bytes are what the disk lost: a file's allocated bytes count when its last link goes (folders' own
/// blocks do not count, as in every total the scan gives), also for an item that fails part-way. A move to
/// the Trash counts the allocated bytes of what moved, an object with several links once in a run.
class Deleter {
public:
    Deleter() = delete;

    /// Called after each item with the number of items processed so far (1 for the first) and the item's
    /// outcome.
    using ItemFinished = std::function<void(std::size_t, const DeletionOutcome&)>;
    /// Called from inside an item's removal a few times a second (at most once every progressInterval), on
    /// the calling thread, with the item's position (0 for the first) and the bytes it has freed so far.
    using ItemProgress = std::function<void(std::size_t, uint64_t)>;
    static constexpr std::chrono::milliseconds progressInterval{200};

    /// Deletes `paths` (bytes, processed in order) with `mode`, using the current user's Trash.
    /// Returns exactly one outcome per path, in order. Never throws and never stops early (but for an item's
    /// stopRequested, after which the items not started have no outcome): a failure is the
    /// item's error text (the C library's wording for system errors, our own for another file system and for
    /// the protective flags, naming the entry from the item down). A path that does not exist counts as
    /// done; one that cannot be examined fails. `onItemFinished` runs on the calling thread after each item,
    /// with its outcome; an empty list never calls it.
    /// (Named deleteItems because `delete` is a C++ keyword.)
    [[nodiscard]] static std::vector<DeletionOutcome>
    deleteItems(const std::vector<std::string>& paths, DeletionMode mode, const ItemFinished& onItemFinished);

    /// The same with an explicit trash (tests point it at a private data folder).
    [[nodiscard]] static std::vector<DeletionOutcome> deleteItems(const std::vector<std::string>& paths,
                                                                  DeletionMode mode,
                                                                  const ItemFinished& onItemFinished,
                                                                  const Trash& trash);

    /// Deletes `items` in order as above, each only while its path leads to its identity (when it has one).
    /// The outcome's result tells removed, moved to the Trash, not there (nothing removed, no error),
    /// changed (nothing removed; the error says so) and failed apart.
    [[nodiscard]] static std::vector<DeletionOutcome>
    deleteItems(const std::vector<DeletionItem>& items, DeletionMode mode, const ItemFinished& onItemFinished,
                const Trash& trash, const ItemProgress& onProgress = {});
    [[nodiscard]] static std::vector<DeletionOutcome> deleteItems(const std::vector<DeletionItem>& items,
                                                                  DeletionMode mode,
                                                                  const ItemFinished& onItemFinished,
                                                                  const ItemProgress& onProgress = {});

    /// The error text of a `changed` outcome.
    static constexpr const char* changedText = "changed since it was put in the Waste bin";
    /// The error text of an item whose removal stopped part-way because the run was asked to stop.
    static constexpr const char* stoppedText = "Deleting stopped before it was done";
};

} // namespace hv
