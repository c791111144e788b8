#pragma once

#include <QString>
#include <compare>

namespace hv {

/// The order in which releases supersede each other, the one semantic versioning gives: the numbers before
/// any "-" first (read as UpdateRequired::versionComponents reads them, a missing one counting as 0, a "v"
/// before the first digit left out), then a release above each of its pre-releases ("1.0.0-rc" < "1.0.0"),
/// pre-release identifiers compared one by one (all-digit ones as numbers and below the others, the others
/// in ASCII order; with all equal, the shorter list first). Build metadata after "+" is left out. The one
/// order of versions in the app: offers of updates, the installation's switches and the remote minimum
/// version (UpdateRequired::isVersionOlder) all follow it. Any thread.
namespace VersionPrecedence {

/// How `a` orders against `b`; equal versions (also "1.0" and "1.0.0", "v1.0" and "1.0", or "1.0+a" and
/// "1.0+b") are equivalent.
[[nodiscard]] std::strong_ordering compare(const QString& a, const QString& b);
/// Whether `a` comes before `b`.
[[nodiscard]] bool isOlder(const QString& a, const QString& b);

} // namespace VersionPrecedence

} // namespace hv
