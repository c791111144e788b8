#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace hv {

/// How the Deleter gets rid of an item. The raw value is what settings and the environment override store.
enum class DeletionMode {
    moveToTrash, ///< "moveToTrash": each item is moved to the Trash
    permanent,   ///< "permanent": each item is deleted for good, with its whole subtree
};

/// Every mode, in declaration order.
inline constexpr std::array<DeletionMode, 2> allDeletionModes{DeletionMode::moveToTrash,
                                                              DeletionMode::permanent};

/// The mode's raw text value.
[[nodiscard]] constexpr std::string_view rawValue(DeletionMode mode) {
    return mode == DeletionMode::moveToTrash ? "moveToTrash" : "permanent";
}

/// The mode whose raw value is exactly `text` (case-sensitive); empty for any other text.
[[nodiscard]] constexpr std::optional<DeletionMode> deletionModeFromRawValue(std::string_view text) {
    for (const DeletionMode mode : allDeletionModes)
        if (rawValue(mode) == text) return mode;
    return std::nullopt;
}

} // namespace hv
