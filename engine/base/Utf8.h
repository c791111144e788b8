#pragma once

#include <string>
#include <string_view>

namespace hv::Utf8 {

/// Names and paths are bytes; this is their display form: valid UTF-8 is kept, and every ill-formed
/// sequence (maximal subpart, as Unicode recommends) becomes U+FFFD.
[[nodiscard]] std::string decodeLossy(std::string_view bytes);

/// Whether the bytes are well-formed UTF-8.
[[nodiscard]] bool isValid(std::string_view bytes);

} // namespace hv::Utf8
