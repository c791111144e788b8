#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

/// Small private files of the services (reports, cached remote values, identifiers): folders 0700, files
/// 0600, written to a temporary name and renamed into place, so a failed write leaves the previous file.
/// Any thread.
namespace hv::PrivateFiles {

/// Creates `path` and its missing parents (the new ones 0700); an existing folder is made 0700 too.
/// False when it cannot be created or is not a folder.
bool ensureFolder(const QString& path);

/// Replaces `path` with `data` (mode 0600), creating the folder. False on any failure (nothing replaced).
bool write(const QString& path, const QByteArray& data);

/// The file's bytes when it is a regular file of at most `maxBytes`; nothing otherwise.
[[nodiscard]] std::optional<QByteArray> read(const QString& path, qint64 maxBytes);

} // namespace hv::PrivateFiles
