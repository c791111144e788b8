#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace hv {

/// When the file or folder at `path` came into being (its statx birth time, in UTC); nothing where the file
/// system keeps no birth time or `path` cannot be read. Symbolic links are not followed. Any thread.
[[nodiscard]] std::optional<QDateTime> folderBirthTime(const QString& path);

} // namespace hv
