#pragma once

#include <stdexcept>
#include <string>

namespace hv {

/// Why the helper stops: the one-line message for standard error (without the program prefix) and the exit
/// status. Thrown by the checks; main turns it into the message and the status.
class HelperFailure : public std::runtime_error {
public:
    /// Command-line errors.
    static constexpr int usageStatus = 64;
    /// Every other error.
    static constexpr int failureStatus = 1;

    HelperFailure(const std::string& message, int status) : std::runtime_error(message), m_status(status) {}

    [[nodiscard]] int status() const { return m_status; }

private:
    int m_status;
};

} // namespace hv
