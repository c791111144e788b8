#pragma once

#include "look/SrgbColor.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace hv {

class ReportModel;

/// The hidden space of a whole-volume report split into the parts the hidden-space panel draws and lists,
/// and the panel's geometry and texts, as plain values.
namespace HiddenSpace {

/// One part of the hidden space.
struct Part {
    QString id;                   ///< "purgeable", "snapshots", "volumes" or "hidden"
    QString title;                ///< localized, plain text
    uint64_t bytes = 0;           ///< 0 for snapshots (shown by count only)
    std::optional<int64_t> count; ///< snapshots only: none while they are not listed
    double shade = 1;             ///< brightness factor 1.0, 0.8, 0.62 or 0.45
    friend bool operator==(const Part&, const Part&) = default;
};

/// The figures the parts are made of.
struct Figures {
    uint64_t hidden = 0;
    uint64_t purgeable = 0;    ///< the report's purgeable share of the hidden space
    uint64_t otherVolumes = 0; ///< bytes in use of the container's other volumes
    bool volumeRoot = false;
    std::optional<int64_t> snapshotCount;
    /// The volume counts purgeable space apart: its available space with purgeable space differs from the
    /// plain one. Linux has no purgeable space, so there the purgeable part is left out.
    bool hasPurgeable = true;
};

/// The parts in their fixed order: purgeable space (only with `hasPurgeable`), snapshots, other volumes (at
/// most the hidden space, and only for a whole-volume report), and what is still hidden. The last never goes
/// below 0, even when the other figures together exceed the hidden space.
[[nodiscard]] std::vector<Part> parts(const Figures& figures);
/// The parts of `report` now.
[[nodiscard]] std::vector<Part> hiddenParts(const ReportModel& report);
/// The part with `id` in `parts`, or null.
[[nodiscard]] const Part* find(const std::vector<Part>& parts, const QString& id);

/// A part's colour: the base purple (122, 60, 137) scaled by 0.75 × shade + 0.55, the same in both
/// appearances (Display P3, converted).
[[nodiscard]] SrgbColor partColor(double shade);
/// The header's dot: the base purple scaled by 1.15.
[[nodiscard]] SrgbColor headerColor();

/// One arc of the donut, angles in radians with y pointing down (growing angles turn clockwise).
struct Arc {
    double start = 0;
    double sweep = 0;
    double shade = 1;
};

/// The donut in a W × H area: inner radius 0.17 × min(W, H), ring thickness half that, one arc per part
/// with bytes (snapshots are never drawn), starting at π − 4° and together covering `grow` of the circle.
struct Donut {
    double innerRadius = 0;
    double thickness = 0;
    std::vector<Arc> arcs;
    /// The centre text's size before any shrinking: max(0.32 × inner radius, 16).
    double centerFontSize = 16;
    /// The width the centre text must fit in (1.6 × inner radius); it may shrink to 0.6 of its size.
    double centerTextWidth = 0;
};
inline constexpr double startAngle = 3.07177948351002;
[[nodiscard]] Donut donut(const std::vector<Part>& parts, double grow, double width, double height);

/// Whether the panel advises a deep scan: the last scan left folders unread and the process cannot read
/// everything itself.
[[nodiscard]] bool needsAccess(bool hasFullAccess, int64_t restrictedCount);

} // namespace HiddenSpace

} // namespace hv
