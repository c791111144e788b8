#pragma once

#include <stdexcept>
#include <string>

namespace hv {

/// Thrown when an operation would pass one of the node store's fixed limits (arena count, records per arena,
/// name bytes per arena, name length). The operation that throws it leaves the store as it was.
class EngineLimitError : public std::runtime_error {
public:
    explicit EngineLimitError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace hv
