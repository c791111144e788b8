#pragma once

#include "look/DynamicColor.h"
#include "look/UsageSeverity.h"

#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

class Source;
struct VolumeInfo;

/// The texts the sources page shows for its sources, as pure functions of the source and, where time or
/// the home folder matter, of values handed in. Names of files, folders and volumes are inserted as text,
/// never as markup. Main thread (they read Source).
namespace SourceTexts {

/// The header's count line: "3 mounted", or "3 mounted · 2 folders" when folders are listed.
[[nodiscard]] QString countText(int64_t volumes, int64_t folders);
[[nodiscard]] QString countText(const std::vector<std::shared_ptr<Source>>& sources);

/// `path` with `home` at its start replaced by "~", only where home ends at a component boundary
/// ("/home/ann" shortens "/home/ann/x" and "/home/ann", never "/home/anna"). An empty home or "/" changes
/// nothing. Bytes are decoded as UTF-8 for display.
[[nodiscard]] QString homeShortened(const std::string& path, const std::string& home);

/// "5 minutes ago", "1 hour ago", …, for `seconds` in the past (whole units, rounded down; at least 1).
[[nodiscard]] QString relativeAge(std::chrono::seconds seconds);

/// The one-line description under a source's name.
struct Subtitle {
    /// The description; drawn in the warning colour when `isError`.
    QString text;
    bool isError = false;
    /// " · scanned 5 hours ago", in the tertiary colour; empty when no age is shown.
    QString age;
    friend bool operator==(const Subtitle&, const Subtitle&) = default;
};

/// The subtitle: an administrator error first; else the administrator activity (unless scanning); else
/// size and kind (total capacity and description of a volume, the scanned or saved size of a folder, the
/// parent folder with the home shortened for a folder without results) with the scan age when asked for
/// and more than 60 seconds old. Capacities below 0 count as 0.
[[nodiscard]] Subtitle subtitle(const Source& source, bool includesScanAge,
                                std::chrono::system_clock::time_point now, const std::string& home);

/// "Opening saved scan…", "Scanning as administrator…" or "Scanning…".
[[nodiscard]] QString scanningStatusText(const Source& source);

/// The free share's class: critical below 5 % free, low below 15 %, else normal (normal without capacity).
[[nodiscard]] UsageSeverity severity(const VolumeInfo& volume);
/// The used share for a bar: 0 without capacity, else within 0…1.
[[nodiscard]] double usedFraction(const VolumeInfo& volume);

/// The two labels under a volume's usage bar.
struct UsageLabels {
    QString used;
    QString free;
    bool freeIsBold = false;
    DynamicColor freeColor;
};
[[nodiscard]] UsageLabels usageLabels(const VolumeInfo& volume);

/// The status line of a tile, below its subtitle.
struct TileStatus {
    enum class Style { plain, failure, freeSpace };
    QString text;
    Style style = Style::plain;
    DynamicColor color;
};
/// Failure message, scanning text, a volume's free space coloured by its free share, or nothing for an
/// idle or scanned folder.
[[nodiscard]] TileStatus tileStatus(const Source& source);
/// The colour of a volume's free-space text: primary without capacity, danger below 5 % free, warning
/// below 15 %, else primary.
[[nodiscard]] DynamicColor freeSpaceColor(const VolumeInfo& volume);

} // namespace SourceTexts

} // namespace hv
