#pragma once

#include <optional>
#include <string>

namespace hv {

/// What became of one path handed to the Deleter.
struct DeletionOutcome {
    /// The path exactly as it was given (bytes).
    std::string path;
    /// Absent when the item is gone (deleted, trashed, or not there to begin with); otherwise the text to
    /// show.
    std::optional<std::string> error;

    [[nodiscard]] bool succeeded() const { return !error.has_value(); }
    friend bool operator==(const DeletionOutcome&, const DeletionOutcome&) = default;
};

} // namespace hv
