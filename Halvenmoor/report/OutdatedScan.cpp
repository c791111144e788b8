/*
 * Decides whether the report shows an outdated-scan note and formats it. It checks, in order, that
 * the source is not scanning, that its result is stale at `now` and that it has a scan date, then
 * fills the relative age into a translated text.
 */
#include "report/OutdatedScan.h"

#include "model/RelativeTime.h"
#include "model/Source.h"

#include <QCoreApplication>

namespace hv::OutdatedScan {

std::optional<QString> noteText(const Source& source, std::chrono::system_clock::time_point now,
                                bool updatesLive) {
    if (source.state().is(Source::State::Case::scanning)) return std::nullopt;
    if (!source.isStale(now, updatesLive)) return std::nullopt;
    const std::optional<std::chrono::system_clock::time_point> date = source.scanDate();
    if (!date) return std::nullopt;
    return QCoreApplication::translate("OutdatedNote", "Scanned %1",
                                       "Report: the result is a few hours old, e.g. Scanned 5 hours ago")
        .arg(RelativeTime::text(*date, now));
}

} // namespace hv::OutdatedScan
