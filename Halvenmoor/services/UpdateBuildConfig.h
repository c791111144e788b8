#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

/// What the build decides about updates (CMake settings of Halvenmoor/CMakeLists.txt). Any thread.
namespace hv::UpdateBuildConfig {

/// The minisign public-key line that signs updates; empty when the build has none (then nothing installs).
[[nodiscard]] QByteArray publicKey();
/// The feed used when the "HVUpdateFeedURL" setting holds none; empty when the build has none.
[[nodiscard]] QUrl defaultFeedUrl();
/// The product's download page: the web site's scheme and host with the path "/download/".
[[nodiscard]] QUrl downloadPageUrl();
/// The version of this build ("0.1.0").
[[nodiscard]] QString appVersion();

} // namespace hv::UpdateBuildConfig
