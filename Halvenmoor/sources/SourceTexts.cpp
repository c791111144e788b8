/*
 * Builds the texts and colours the sources page shows for a Source: header counts, home-shortened
 * paths, relative ages, subtitles, scanning and tile status lines, and the usage labels and
 * severity of a volume. Private helpers translate under the "SourceTexts" context, format byte
 * counts through ByteSize and cut paths at their last slash. The ageUnits table drives both
 * relativeAge and untilAgeTextChanges, so the delay before the next refresh follows the unit the
 * text is shown in. subtitle picks one of the administrator error, administrator activity, size
 * and kind, or parent folder, and adds the scan age only when asked and older than 60 seconds.
 * severity feeds both usageLabels and the free-space colour of tileStatus.
 */
#include "sources/SourceTexts.h"

#include "base/ByteSize.h"
#include "look/Theme.h"
#include "model/DisplayText.h"
#include "model/RelativeTime.h"
#include "model/Source.h"
#include "tree/FileTree.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <limits>

namespace hv::SourceTexts {

namespace {

// n is the plural count; -1 asks for no plural form.
QString tr(const char* text, const char* comment = nullptr, int n = -1) {
    return QCoreApplication::translate("SourceTexts", text, comment, n);
}

QString decoded(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Negative sizes become 0 before the cast to unsigned, so they cannot wrap to a huge value.
QString sizeText(int64_t bytes) {
    return QString::fromStdString(ByteSize::string(uint64_t(std::max<int64_t>(bytes, 0))));
}

QString sizeText(uint64_t bytes) {
    return QString::fromStdString(ByteSize::string(bytes));
}

const QString dot = QStringLiteral(" · ");

// Examples: "/a/b" gives "/a", "/a" gives "/", and a path without any slash is returned unchanged.
std::string parentPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return path;
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The units of relativeAge, largest first; the English translation gives the singular ("1 hour ago").
struct AgeUnit {
    int64_t seconds;
    const char* text;
};
// The largest unit comes first, so the first unit that fits is the one shown; a month counts as 30
// days and a year as 365.
constexpr AgeUnit ageUnits[] = {{365 * 86400, "%n years ago"}, {30 * 86400, "%n months ago"},
                                {7 * 86400, "%n weeks ago"},   {86400, "%n days ago"},
                                {3600, "%n hours ago"},        {60, "%n minutes ago"},
                                {1, "%n seconds ago"}};

// Ages up to this length show no scan age; untilAgeTextChanges uses the same limit, so the first
// refresh lands just after it.
constexpr auto shownAge = std::chrono::seconds(60);

} // namespace

QString countText(int64_t volumes, int64_t folders) {
    QString text = tr("%n mounted", "Volumes page header: number of mounted volumes; plural", int(volumes));
    if (folders > 0)
        text += dot + tr("%n folders", "Volumes page header: number of added folders; plural", int(folders));
    return text;
}

QString countText(const std::vector<std::shared_ptr<Source>>& sources) {
    const auto volumes =
        std::count_if(sources.begin(), sources.end(), [](const auto& s) { return s->kind().isVolume(); });
    // Every source that is not a volume counts as a folder.
    return countText(volumes, int64_t(sources.size()) - volumes);
}

QString homeShortened(const std::string& path, const std::string& home) {
    // Trailing slashes are dropped from home, while a lone "/" is kept, so "/home/ann/" behaves
    // like "/home/ann".
    std::string h = home;
    while (h.size() > 1 && h.back() == '/')
        h.pop_back();
    if (h.empty() || h == "/" || path.compare(0, h.size(), h) != 0) return decoded(path);
    if (path.size() == h.size()) return QStringLiteral("~");
    // The next character must be a slash, so home "/home/ann" leaves "/home/anna" untouched.
    if (path[h.size()] != '/') return decoded(path);
    return QStringLiteral("~") + decoded(path.substr(h.size()));
}

QString relativeAge(std::chrono::seconds seconds) {
    // An age of zero or a negative age (a clock set back) is shown as 1 second.
    const int64_t s = std::max<int64_t>(seconds.count(), 1);
    const char* comment = "Volume card: how long ago, e.g. 5 hours ago";
    for (const AgeUnit& unit : ageUnits)
        if (s >= unit.seconds) {
            // Counts round down: 7199 s shows 1 hour, and 90000 s shows 1 day.
            const int64_t n = s / unit.seconds;
            return tr(unit.text, comment, int(n));
        }
    return {};
}

Subtitle subtitle(const Source& source, bool includesScanAge, std::chrono::system_clock::time_point now,
                  const std::string& home) {
    Subtitle out;
    // An administrator error outranks everything else and is never followed by a scan age.
    if (source.adminError()) {
        out.text = *source.adminError();
        out.isError = true;
        return out;
    }
    const bool scanning = source.state().is(Source::State::Case::scanning);
    // While scanning, the activity text is left to scanningStatusText, and the subtitle shows the
    // size instead.
    if (source.adminActivity() && !scanning) {
        out.text = *source.adminActivity();
        return out;
    }
    const QString folderWord = tr("folder", "Volume card: kind of a scanned folder");
    if (const VolumeInfo* volume = source.kind().volumeInfo()) {
        out.text = sizeText(volume->totalCapacity) + dot + DisplayText::volumeDescription(*volume);
    } else if (source.state().is(Source::State::Case::scanned) && source.state().tree()) {
        const FileTree& tree = *source.state().tree();
        out.text = sizeText(tree.size(tree.root())) + dot + folderWord;
    } else if (source.savedInfo()) {
        out.text = sizeText(source.savedInfo()->totalBytes) + dot + folderWord;
    } else {
        // A folder with neither a tree nor saved info shows where it lives and never shows an age.
        out.text = homeShortened(parentPath(source.id()), home);
        return out;
    }
    if (!includesScanAge) return out;
    const std::optional<std::chrono::system_clock::time_point> date = scanAgeDate(source);
    if (!date) return out;
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *date);
    // A date later than now (a clock set back) gives a negative difference and shows no age.
    if (now - *date > shownAge)
        out.age =
            dot + tr("scanned %1", "Volume card: when the saved scan was made, e.g. scanned 5 hours ago")
                      .arg(RelativeTime::text(age));
    return out;
}

std::optional<std::chrono::system_clock::time_point> scanAgeDate(const Source& source) {
    // A scan date on the source is preferred over the date stored in its saved info.
    if (source.scanDate()) return source.scanDate();
    if (source.savedInfo()) return source.savedInfo()->date;
    return std::nullopt;
}

std::chrono::milliseconds untilAgeTextChanges(std::chrono::system_clock::duration age) {
    using namespace std::chrono;
    // The first age at which the text differs from the text of `age`.
    system_clock::duration next = shownAge + system_clock::duration(1);
    if (age > shownAge) {
        const int64_t s = duration_cast<seconds>(age).count();
        // A count rolls over at the next multiple of its unit, unless the next larger unit takes over first
        // (30 days are 4 weeks and 2 days).
        int64_t larger = std::numeric_limits<int64_t>::max();
        // Trace for 29 days: years and months do not fit, so larger becomes 30 days; weeks fit,
        // and the next multiple, 35 days, is capped at 30 days, when the text switches to months.
        // For 150 s the change comes at 180 s.
        for (const AgeUnit& unit : ageUnits) {
            if (s >= unit.seconds) {
                next = seconds(std::min(larger, (s / unit.seconds + 1) * unit.seconds));
                break;
            }
            larger = unit.seconds;
        }
    }
    // The delay is rounded up to whole milliseconds and kept at least 1 ms, so a timer never fires
    // early or with zero delay.
    return std::max(ceil<milliseconds>(next - age), milliseconds(1));
}

QString scanningStatusText(const Source& source) {
    // Loading a saved scan is checked before the administrator activity.
    if (source.isLoadingSaved()) return tr("Opening saved scan…");
    if (source.adminActivity()) return tr("Scanning as administrator…");
    return tr("Scanning…");
}

UsageSeverity severity(const VolumeInfo& volume) {
    // A volume with no capacity counts as normal.
    if (volume.totalCapacity < 1) return UsageSeverity::Normal;
    const double freeShare = 1 - volume.usedFraction();
    // For example, 40 GB free on a 1000 GB volume (4 %) is critical, and 100 GB free (10 %) is
    // low.
    if (freeShare < 0.05) return UsageSeverity::Critical;
    if (freeShare < 0.15) return UsageSeverity::Low;
    return UsageSeverity::Normal;
}

double usedFraction(const VolumeInfo& volume) {
    if (volume.totalCapacity < 1) return 0;
    const double u = volume.usedFraction();
    // A value that is not finite gives 0; anything else is kept within 0…1.
    return std::isfinite(u) ? std::clamp(u, 0.0, 1.0) : 0.0;
}

UsageLabels usageLabels(const VolumeInfo& volume) {
    const int64_t free = volume.freeBytes();
    // Used space is the capacity less free space; a negative result is shown as 0.
    const int64_t used = volume.totalCapacity - free;
    const UsageSeverity sev = severity(volume);
    UsageLabels out;
    out.used = tr("%1 used").arg(sizeText(used < 1 ? int64_t(0) : used));
    out.free = tr("%1 free").arg(sizeText(free));
    // Low and critical volumes get a bold free label in their severity colour; normal ones keep
    // the primary colour.
    out.freeIsBold = sev != UsageSeverity::Normal;
    out.freeColor = sev == UsageSeverity::Normal ? Theme::primaryText : usageColor(sev);
    return out;
}

DynamicColor freeSpaceColor(const VolumeInfo& volume) {
    const UsageSeverity sev = severity(volume);
    return sev == UsageSeverity::Normal ? Theme::primaryText : usageColor(sev);
}

TileStatus tileStatus(const Source& source) {
    TileStatus out;
    out.color = Theme::secondaryText;
    // A failed source shows its message in the warning colour and a scanning source its scanning
    // text; idle and scanned sources fall through, and a folder ends with empty plain text.
    switch (source.state().kind()) {
    case Source::State::Case::failed:
        out.text = source.state().message();
        out.style = TileStatus::Style::failure;
        out.color = Theme::warningText;
        return out;
    case Source::State::Case::scanning:
        out.text = scanningStatusText(source);
        return out;
    case Source::State::Case::scanned:
    case Source::State::Case::idle:
        break;
    }
    if (const VolumeInfo* volume = source.kind().volumeInfo()) {
        out.text = tr("%1 free").arg(sizeText(volume->freeBytes()));
        out.style = TileStatus::Style::freeSpace;
        out.color = freeSpaceColor(*volume);
    }
    return out;
}

} // namespace hv::SourceTexts
