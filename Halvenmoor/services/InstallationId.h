#pragma once

#include <QString>

/// A random identifier of this installation, made on first request and kept privately in the app data folder.
/// Only the diagnostic trace asks for it (under HV_TRACE); nothing sends it anywhere.
namespace hv::InstallationId {

/// The identifier stored at `path`, created (a random UUID, file mode 0600) when there is none or the file
/// does not hold one. Empty, with `error` set, when it can be neither read nor stored. Any thread.
[[nodiscard]] QString obtain(const QString& path, QString* error);

} // namespace hv::InstallationId
