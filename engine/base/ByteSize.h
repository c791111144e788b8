#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

/// Short size texts ("1.5 GB", "999 bytes") for every window, list and export.
///
/// The three process-wide settings are written by the application (at start-up, and when the user switches
/// between decimal and binary units) and read by any thread that formats sizes; reads and writes may overlap
/// safely. Formatting never depends on the C locale.
namespace hv::ByteSize {

/// A size text in two pieces, for places that lay number and unit out separately.
struct Parts {
    std::string number; ///< decimal separator already applied
    std::string unit;   ///< already passed through unitName()

    /// number, one blank, unit.
    [[nodiscard]] std::string joined() const { return number + ' ' + unit; }
    friend bool operator==(const Parts&, const Parts&) = default;
};

/// Maps a unit key ("byte", "bytes", "KB", "MB", "GB", "TB", "PB") to the text shown.
using UnitNameFunction = std::function<std::string(const std::string& key)>;

/// The base string() uses: 1000 (the default) or 1024.
[[nodiscard]] double defaultBase();
void setDefaultBase(double base);

/// Replaces the point of fractional numbers; "." by default.
[[nodiscard]] std::string decimalSeparator();
void setDecimalSeparator(std::string separator);

/// The unit-name mapping; identity by default. Setting an empty function restores the identity. The function
/// may be called on any thread that formats sizes, after setUnitName() has returned, so it must not depend on
/// thread-local state; it is called without any lock held.
[[nodiscard]] UnitNameFunction unitName();
void setUnitName(UnitNameFunction mapping);

/// The parts of `bytes` for `base`: counts below the base as exact integers with "byte" (exactly 1) or
/// "bytes"; larger counts divided by the base up to five times ("KB" ... "PB") and rounded half away from
/// zero to one decimal, promoted to the next unit when rounding reaches the base ("1 MB", not "1000 KB").
/// Integral results carry no fraction. Uses the current separator and unit names.
[[nodiscard]] Parts parts(uint64_t bytes, double base);

/// parts(bytes, defaultBase()).joined().
[[nodiscard]] std::string string(uint64_t bytes);

} // namespace hv::ByteSize
