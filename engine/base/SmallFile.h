#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace hv::SmallFile {

/// The text of a small system file (sysfs attribute, /proc setting): at most its first 4 KiB, without
/// leading blanks and trailing blanks, line breaks and NULs. Nothing when it cannot be opened. The cap keeps
/// a wrong root (a huge file) from costing anything.
[[nodiscard]] std::optional<std::string> readTrimmed(const std::filesystem::path& file);

/// The file's trimmed text as an unsigned decimal number; nothing when unreadable or not a number.
[[nodiscard]] std::optional<uint64_t> readNumber(const std::filesystem::path& file);

} // namespace hv::SmallFile
