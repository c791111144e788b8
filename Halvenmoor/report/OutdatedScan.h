#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace hv {

class Source;

/// When the report warns that its result is old, and what it says. Main thread only (reads Source).
namespace OutdatedScan {

/// The note's age text ("Scanned 5 hours ago") at `now`, or nothing while the source scans, while its
/// result is not stale (Source::isStale with `updatesLive`: more than 14,400 s old, and live updates off or
/// the tree loaded from a saved scan) and when it has no scan date.
[[nodiscard]] std::optional<QString> noteText(const Source& source, std::chrono::system_clock::time_point now,
                                              bool updatesLive);

/// How often the note looks again while it is on screen.
inline constexpr std::chrono::seconds refreshInterval{60};

} // namespace OutdatedScan

} // namespace hv
