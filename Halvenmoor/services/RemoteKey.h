#pragma once

#include <QString>
#include <array>
#include <variant>

namespace hv {

/// The keys of the remote settings, in declaration order.
enum class RemoteKey {
    shareSuggestionsEnabled,
    shareSuggestionMinDays,
    shareSuggestionResetDays,
    minimumAppVersion
};

inline constexpr std::array<RemoteKey, 4> allRemoteKeys{
    RemoteKey::shareSuggestionsEnabled, RemoteKey::shareSuggestionMinDays,
    RemoteKey::shareSuggestionResetDays, RemoteKey::minimumAppVersion};

/// A Boolean, a finite number or a text.
using RemoteValue = std::variant<bool, double, QString>;

/// The key's name in the remote document ("share_suggestions_enabled", ...).
[[nodiscard]] const char* remoteName(RemoteKey key);
/// The built-in default: true, 2, 10 and the empty text.
[[nodiscard]] RemoteValue defaultValue(RemoteKey key);

} // namespace hv
