#pragma once

#include <QString>
#include <chrono>

namespace hv {

/// How long ago something happened, as people read it: "5 hours ago", "yesterday", "last week". One wording
/// for every place that shows an age (the sources' subtitles, the report's outdated-scan note). Whole units,
/// rounded down, the largest unit that fits (a month counts 30 days, a year 365); a single day, week, month
/// or year reads by its name. Texts come from the translation tables (context "RelativeTime"). Any thread.
namespace RelativeTime {

/// The age `age` as text; an age of less than a second (or a date in the future) reads "now".
[[nodiscard]] QString text(std::chrono::seconds age);
/// The age of `date` at `now`.
[[nodiscard]] QString text(std::chrono::system_clock::time_point date,
                           std::chrono::system_clock::time_point now);

} // namespace RelativeTime

} // namespace hv
