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

/// The file's bytes when it is a regular file of at most `maxBytes` with no other hard link; nothing
/// otherwise. Never follows a link and never waits (a pipe or device at `path` is not opened for reading).
/// Whatever else stands at `path` (a link, a pipe, a device, a socket, a file with another name, a file it
/// may not read, a file larger than `maxBytes`, which is not read) loses that name, so that the next write
/// makes a file of its own, and is logged; a folder stays and is logged.
[[nodiscard]] std::optional<QByteArray> read(const QString& path, qint64 maxBytes);

} // namespace hv::PrivateFiles
