#pragma once

#include <optional>
#include <string>

namespace hv {

/// What became of one item handed to the Deleter.
enum class DeletionResult {
    removed,      ///< deleted for good, with its whole subtree or, given its recorded contents, all of them
                  ///< that were still the objects recorded (see leftInPlace)
    movedToTrash, ///< moved whole into the Trash
    notThere,     ///< nothing was at the path any more: nothing was removed
    changed,      ///< the path leads to another object than the one expected: nothing was removed
    failed,       ///< `error` says why; part of a folder may be gone. Also when another object that a program
                  ///< put under an entry's name as it went could not have its name back: the error names
                  ///< the name it was kept under beside it
};

/// What became of one path handed to the Deleter.
struct DeletionOutcome {
    /// The path exactly as it was given (bytes).
    std::string path;
    /// Absent when the item is gone (deleted, trashed, or not there to begin with); otherwise the text to
    /// show.
    std::optional<std::string> error;
    /// Only `removed` and `movedToTrash` free space; `error` is set for `changed` and `failed`.
    DeletionResult result = DeletionResult::removed;
    /// Allocated bytes the disk lost through this item: an object counts when its last link went (a link
    /// whose object another link keeps frees nothing), also when the item failed part-way. For a move to
    /// the Trash, the allocated bytes of what moved.
    uint64_t freedBytes = 0;
    /// Entries below a folder removed for good that were left in place because they appeared after it was
    /// put in the Waste bin or are not the objects recorded under their names (or were recorded without an
    /// inode number), each counted where the removal met it, not what it holds. The folders that hold them
    /// stay too.
    uint64_t leftInPlace = 0;
    /// Of leftInPlace, the entries recorded under their names whose timestamps, of whole seconds, lie in the
    /// tick of their folder's reading: they may be the objects recorded, but only a later reading can prove
    /// it.
    uint64_t leftInTick = 0;
    /// The system's error number when `error` is no more than the system's text for it (strerror), so that
    /// whoever shows it can say it in a sentence of its own; 0 when `error` is a sentence already, or none.
    int errorNumber = 0;

    [[nodiscard]] bool succeeded() const { return !error.has_value(); }
    /// The item's space left its place: it was removed or moved to the Trash.
    [[nodiscard]] bool freedSpace() const {
        return !error && (result == DeletionResult::removed || result == DeletionResult::movedToTrash);
    }
    friend bool operator==(const DeletionOutcome&, const DeletionOutcome&) = default;
};

} // namespace hv
