#pragma once

#include <string.h>

#include <string>

namespace hv {

/// The C library's text for an errno value (strerror's wording, thread-safe).
[[nodiscard]] inline std::string errnoText(int code) {
    char buffer[256];
    return ::strerror_r(code, buffer, sizeof buffer); // the GNU variant returns the text to use
}

} // namespace hv
