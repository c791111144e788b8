#pragma once

#include <string>
#include <string_view>

namespace hv {

/// The marks around a name inside a sentence: U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL
/// ISOLATE. Between them a name takes its direction from its own first letter and lends none to the
/// sentence, so that a name beginning in Hebrew or Arabic neither turns the sentence around nor is turned.
inline constexpr char16_t firstStrongIsolate = u'\u2068';
inline constexpr char16_t popDirectionalIsolate = u'\u2069';

/// `name` (a file, folder or volume name, or a path; UTF-8) between the two marks, as every sentence the
/// engine writes for people inserts one.
[[nodiscard]] inline std::string isolatedName(std::string_view name) {
    return "\u2068" + std::string(name) + "\u2069";
}

} // namespace hv
