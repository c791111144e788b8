#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace hv {

/// Why a scan produced no tree: the root could not be opened as a folder, or the scan was cancelled.
/// Thrown by DiskScanner::run() and delivered by its asynchronous form.
class ScanError : public std::exception {
public:
    enum class Kind { cannotOpen, cancelled };

    /// The root `path` (bytes) could not be opened; `errorNumber` is the errno of that open.
    [[nodiscard]] static ScanError cannotOpen(std::string path, int32_t errorNumber) {
        return ScanError(Kind::cannotOpen, std::move(path), errorNumber);
    }
    [[nodiscard]] static ScanError cancelled() { return ScanError(Kind::cancelled, {}, 0); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    /// The root path of a cannotOpen error; empty for cancelled.
    [[nodiscard]] const std::string& path() const { return m_path; }
    /// The errno of a cannotOpen error; 0 for cancelled.
    [[nodiscard]] int32_t errorNumber() const { return m_errorNumber; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const ScanError& a, const ScanError& b) {
        return a.m_kind == b.m_kind && a.m_path == b.m_path && a.m_errorNumber == b.m_errorNumber;
    }

private:
    ScanError(Kind kind, std::string path, int32_t errorNumber)
        : m_kind(kind), m_path(std::move(path)), m_errorNumber(errorNumber),
          m_what(kind == Kind::cancelled
                     ? "scan cancelled"
                     : "cannot open " + m_path + " (errno " + std::to_string(errorNumber) + ")") {}

    Kind m_kind;
    std::string m_path;
    int32_t m_errorNumber;
    std::string m_what;
};

} // namespace hv
