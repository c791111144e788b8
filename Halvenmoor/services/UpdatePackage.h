#pragma once

#include <QString>

namespace hv {

/// Unpacks a verified update archive (tar, plain or compressed with gzip, xz or zstd) into an empty staging
/// folder. Decoding takes at most BoundedDecoder::maxMemoryBytes whatever the archive's header asks for.
/// The whole decoded archive is read first by the package grammar (TarPrecheck: ustar and pax headers as the
/// packages' writer makes them, nothing else), before anything is written and before libarchive builds
/// anything from a header: the archive may hold at most `maxEntries` entries, and the bodies of all its
/// headers (extended headers too) may add up to `maxTotalBytes`, its names may make at most `maxFolders`
/// folders, no deeper than `maxDepth` and no longer than `maxNameBytes` and `maxPathBytes`, and they are in
/// Unicode's composed form; a sparse file is refused (no package needs one, and its map would take memory
/// without bound).
///
/// Nothing in the archive is trusted beyond its signature, so every entry is checked and the whole archive
/// is refused when one is wrong: an absolute name, a ".." component, an empty or "." name, a link that
/// leads outside the folder (absolute, or climbing out, also through other links of the archive), a link
/// whose way cannot be checked or walked to its end (a link to a missing last name in a folder of the tree
/// may stay), a hard link, a device, a pipe or a socket. Set-id and sticky
/// bits are dropped; files are at most 0755. Files are made under folders opened without following links,
/// so nothing is ever written outside the staging folder. No file of the archive is ever run. Any thread.
namespace UpdatePackage {

inline constexpr qint64 maxTotalBytes = 2LL * 1024 * 1024 * 1024;
inline constexpr qint64 maxEntries = 100'000;
/// The body of one extended header (a pax header, a long name), and how many may come before one entry.
inline constexpr qint64 maxMetadataBytes = 1024 * 1024;
inline constexpr int maxMetadataPerEntry = 4;
/// The folders a package's names make, how many names deep a path goes, and how long one name and a whole
/// path (a link's target too) may be, in bytes: a package needs few and short ones.
inline constexpr qint64 maxFolders = 10'000;
inline constexpr int maxDepth = 32;
inline constexpr int maxNameBytes = 255;
inline constexpr int maxPathBytes = 1024;

/// Extracts `archivePath` into the existing empty folder `stagingFolder`. False when the archive is
/// refused or cannot be read or written; `problem` says why, and the folder may hold part of the archive
/// (the caller removes it).
bool extract(const QString& archivePath, const QString& stagingFolder, QString* problem);

/// Removes `folder` and everything in it, at any depth, without following links. Any thread.
void removeTree(const QString& folder);

} // namespace UpdatePackage

} // namespace hv
