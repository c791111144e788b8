#include "base/WriteAll.h"

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <unistd.h>

namespace hv {

int writeAll(int fd, const void* data, size_t size) noexcept {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO; // a regular file or pipe never does this; do not spin on one that does
        bytes += n;
        size -= size_t(n);
    }
    return 0;
}

void writeAllOrThrow(int fd, std::string_view bytes, const std::string& name) {
    if (const int error = writeAll(fd, bytes.data(), bytes.size()))
        throw std::system_error(error, std::generic_category(), "cannot write " + name);
}

} // namespace hv
