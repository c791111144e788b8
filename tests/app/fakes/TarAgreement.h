#pragma once

#include "services/TarPrecheck.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

namespace hvtest {

/// How the package precheck and libarchive's tar reader, both set up as the unpacker sets them up, read the
/// same package bytes.
struct TarAgreement {
    QString refusal; ///< why the precheck refused the bytes; empty: accepted
    std::optional<std::string>
        disagreement; ///< for accepted bytes, the first thing libarchive read otherwise
};

/// Checks the rule the precheck keeps: whatever it accepts, libarchive reads cleanly (no warning) as the same
/// entries, in order, with the same names, types, link targets and body lengths and bytes, to the same end.
[[nodiscard]] TarAgreement compareTarReadings(const QByteArray& bytes, const hv::TarPrecheck::Limits& limits);

/// The updater's own limits.
[[nodiscard]] hv::TarPrecheck::Limits updateLimits();

} // namespace hvtest
