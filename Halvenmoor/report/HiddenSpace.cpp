/*
 * Splits a report's hidden bytes into purgeable, snapshot, other-volume and still-hidden parts,
 * and derives the panel's colours and donut geometry from them. hiddenParts copies the figures
 * from a ReportModel into a Figures value and hands it to parts. donut turns the parts' bytes into
 * arcs, and partColor turns each part's shade into a colour. No state is kept between calls.
 */
#include "report/HiddenSpace.h"

#include "base/SaturatingAdd.h"
#include "look/DisplayP3.h"
#include "model/Source.h"
#include "report/ReportModel.h"

#include <QCoreApplication>
#include <algorithm>
#include <numbers>

namespace hv::HiddenSpace {

namespace {

QString text(const char* source) {
    return QCoreApplication::translate("hv::HiddenSpace", source);
}

// Clamps at 0 instead of wrapping around: 5 − 8 gives 0, not a huge unsigned value.
uint64_t saturatingSub(uint64_t a, uint64_t b) {
    return a > b ? a - b : 0;
}

constexpr double kPurple[3] = {122 / 255.0, 60 / 255.0, 137 / 255.0};

SrgbColor scaledPurple(double g) {
    return displayP3(kPurple[0] * g, kPurple[1] * g, kPurple[2] * g);
}

} // namespace

std::vector<Part> parts(const Figures& f) {
    // Other volumes count only for a whole-volume report and never exceed the hidden bytes, so
    // "still hidden" floors at 0. Example: hidden 100, otherVolumes 150 and purgeable 30 give
    // volumes 100 and still 0.
    const uint64_t volumes = f.volumeRoot ? std::min(f.otherVolumes, f.hidden) : 0;
    const uint64_t purgeable = f.hasPurgeable ? f.purgeable : 0;
    const uint64_t still = saturatingSub(saturatingSub(f.hidden, volumes), purgeable);
    std::vector<Part> parts;
    if (f.hasPurgeable)
        parts.push_back({QStringLiteral("purgeable"), text("purgeable space"), purgeable, std::nullopt, 1.0});
    // The snapshots part always exists with 0 bytes, so donut skips it and only its count is
    // shown.
    parts.push_back({QStringLiteral("snapshots"), text("snapshots…"), 0, f.snapshotCount, 0.8});
    parts.push_back({QStringLiteral("volumes"), text("other volumes"), volumes, std::nullopt, 0.62});
    parts.push_back({QStringLiteral("hidden"), text("still hidden"), still, std::nullopt, 0.45});
    return parts;
}

const Part* find(const std::vector<Part>& parts, const QString& id) {
    const auto it = std::find_if(parts.begin(), parts.end(), [&id](const Part& p) { return p.id == id; });
    return it == parts.end() ? nullptr : &*it;
}

std::vector<Part> hiddenParts(const ReportModel& report) {
    Figures f;
    f.hidden = report.hiddenBytes();
    f.purgeable = report.purgeableInHidden();
    f.otherVolumes = report.source()->accounting().otherVolumesBytes();
    f.volumeRoot = report.isVolumeRoot();
    f.hasPurgeable = report.hasPurgeableSpace();
    if (const auto& names = report.snapshots()) f.snapshotCount = int64_t(names->size());
    return parts(f);
}

SrgbColor partColor(double shade) {
    // Shade 1.0 gives factor 1.3, 0.8 gives 1.15, 0.62 about 1.015 and 0.45 about 0.89, so the
    // first parts come out brightest.
    return scaledPurple(0.75 * shade + 0.55);
}

SrgbColor headerColor() {
    return scaledPurple(1.15);
}

Donut donut(const std::vector<Part>& parts, double grow, double width, double height) {
    // Negative sizes clamp to 0 and give a zero-radius donut, while the centre font stays at 16 or
    // more.
    const double s = std::max(std::min(width, height), 0.0);
    Donut d;
    d.innerRadius = 0.17 * s;
    d.thickness = 0.085 * s;
    d.centerFontSize = std::max(0.32 * d.innerRadius, 16.0);
    d.centerTextWidth = 1.6 * d.innerRadius;

    uint64_t sum = 0;
    for (const Part& p : parts)
        sum = saturatingAdd(sum, p.bytes);
    // An all-zero sum becomes 1 so the division below stays defined; every part is then skipped
    // anyway.
    const double total = sum == 0 ? 1.0 : double(sum);
    double a = startAngle;
    for (const Part& p : parts) {
        if (p.bytes == 0) continue;
        // A part's share of a full turn, scaled by grow. With grow 0.5 and parts of 30 and 70
        // bytes, the sweeps are 0.3π and 0.7π, which together cover half the circle.
        const double sweep = double(p.bytes) / total * 2 * std::numbers::pi * grow;
        d.arcs.push_back({a, sweep, p.shade});
        a += sweep;
    }
    return d;
}

bool needsAccess(bool hasFullAccess, int64_t restrictedCount) {
    return !hasFullAccess && restrictedCount > 0;
}

} // namespace hv::HiddenSpace
