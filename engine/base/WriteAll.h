#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hv {

/// Writes all `size` bytes to `fd`, going on after interrupted and short writes. Returns 0 when every byte
/// was written, else the errno of the failing write (EIO for a write that made no progress); some bytes may
/// then have been written.
[[nodiscard]] int writeAll(int fd, const void* data, size_t size) noexcept;

/// writeAll that throws std::system_error ("cannot write <name>") on failure.
void writeAllOrThrow(int fd, std::string_view bytes, const std::string& name);

} // namespace hv
