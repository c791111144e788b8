#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace hv::Decimal {

/// The unsigned or signed integer that `text` spells in decimal, whole (no sign for unsigned types, no
/// spaces, nothing after the digits); nothing when it does not, or when the value does not fit in T.
template <typename T>
[[nodiscard]] std::optional<T> parse(std::string_view text) {
    T value{};
    if (text.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace hv::Decimal
