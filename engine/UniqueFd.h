#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace hv {

/// Owns one file descriptor and closes it when it goes away. Move-only; -1 means "none".
class UniqueFd {
public:
    UniqueFd() = default;
    /// Takes ownership of `fd` (which may be -1).
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int get() const noexcept { return m_fd; }
    [[nodiscard]] bool valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    /// Gives the descriptor up without closing it; the caller owns it afterwards.
    [[nodiscard]] int release() noexcept { return std::exchange(m_fd, -1); }
    /// Closes the held descriptor (errors ignored) and takes `fd` instead.
    void reset(int fd = -1) noexcept {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }
    /// Closes the descriptor now and reports the result: 0, or the errno of close(2). The descriptor is gone
    /// either way (Linux never leaves it open after a failed close).
    [[nodiscard]] int close() noexcept {
        if (m_fd < 0) return 0;
        const int rc = ::close(std::exchange(m_fd, -1));
        return rc == 0 ? 0 : errno;
    }

private:
    int m_fd = -1;
};

} // namespace hv
