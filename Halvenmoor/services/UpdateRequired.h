#pragma once

#include <QString>
#include <QStringList>
#include <compare>

namespace hv {

class Environment;
class RemoteSettings;

/// Whether this version is below the remote minimum, so the update screen must replace every page.
namespace UpdateRequired {

/// The text split at ".", empty pieces dropped; each piece's leading ASCII digits without leading zeros,
/// "0" when there are none ("2.0b3" gives "2", "0"; "beta2.1" gives "0", "1"; "007" gives "7"). Numbers of
/// any length stay whole.
[[nodiscard]] QStringList versionComponents(const QString& version);
/// How `a` orders against `b`, comparing components as numbers of any length with missing ones as 0 ("1.0"
/// and "1" are equal).
[[nodiscard]] std::strong_ordering compareVersions(const QString& a, const QString& b);
/// Whether `a` is older than `b` in release order (VersionPrecedence, the order updates follow too): an
/// installed "2.0.0-rc1" is below a minimum of "2.0.0", and "v2.0" reads as "2.0".
[[nodiscard]] bool isVersionOlder(const QString& a, const QString& b);
/// What the update screen offers, first match: the restart once an update is ready (also while a newer one
/// downloads), the download's progress, else "Update Now".
enum class ScreenAction { restartToUpdate, downloading, updateNow };
[[nodiscard]] ScreenAction screenAction(bool ready, bool downloading);

/// `version`, or "0" when it is empty.
[[nodiscard]] QString installedVersion(const QString& version);
/// True when HV_FORCE_UPDATE is set (even empty); else when the remote "minimum_app_version", trimmed, is
/// not empty and `installed` is older than it (isVersionOlder). Main thread.
[[nodiscard]] bool isUpdateRequired(const Environment& environment, const RemoteSettings& remote,
                                    const QString& installed);

} // namespace UpdateRequired

} // namespace hv
