#pragma once

#include "delete/DeletionMode.h"
#include "delete/DeletionOutcome.h"
#include "delete/Trash.h"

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
class Deleter {
public:
    Deleter() = delete;

    /// Called after each item with the number of items processed so far (1 for the first).
    using ItemFinished = std::function<void(std::size_t)>;

    /// Deletes `paths` (bytes, processed in order) with `mode`, using the current user's Trash.
    /// Returns exactly one outcome per path, in order. Never throws and never stops early: a failure is the
    /// item's error text (the C library's wording for system errors, our own for another file system and for
    /// the protective flags, naming the entry from the item down). A path that does not exist counts as
    /// done; one that cannot be examined fails. `onItemFinished` runs on the calling thread after each item,
    /// before its outcome is appended; an empty list never calls it.
    /// (Named deleteItems because `delete` is a C++ keyword.)
    [[nodiscard]] static std::vector<DeletionOutcome>
    deleteItems(const std::vector<std::string>& paths, DeletionMode mode, const ItemFinished& onItemFinished);

    /// The same with an explicit trash (tests point it at a private data folder).
    [[nodiscard]] static std::vector<DeletionOutcome> deleteItems(const std::vector<std::string>& paths,
                                                                  DeletionMode mode,
                                                                  const ItemFinished& onItemFinished,
                                                                  const Trash& trash);

private:
    /// One item: empty when it is gone, else the error text.
    static std::optional<std::string> deleteOne(const std::string& path, DeletionMode mode,
                                                const Trash& trash);
};

} // namespace hv
