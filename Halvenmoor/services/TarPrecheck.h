#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>
#include <vector>

namespace hv {

/// Reads the decoded bytes of an update package by one strict grammar of its own before libarchive's tar
/// reader sees any of them, so that nothing the reader would build from a header (a GNU sparse map, a body
/// it decodes to skip) and nothing the unpacker would write comes before the package is known to be one.
///
/// The grammar is what libarchive's restricted pax writer makes of files, folders and symbolic links (the
/// packages' writer), and nothing else. The stream is a sequence of 512-byte blocks:
///  - members, each one entry header optionally preceded by one pax extended header ('x');
///  - then the end marker, two zero blocks, and after it only zero blocks, at most 19 (a record's padding).
/// Every header is a POSIX ustar header: magic "ustar\0", version "00"; name, link name, user and group
/// names and prefix are text fields (bytes up to the first NUL, then only NULs; the name never empty);
/// mode (at most 07777), ids, size, time and checksum are numeric fields (one or more octal digits, then only
/// spaces and NULs); the device numbers are 0 or empty (all NUL); the last 12 bytes are NUL; the checksum is
/// the sum of the header's bytes, unsigned, with its own field counted as spaces.
/// The type flags are '0' (a file: its body follows), '5' (a folder, named with a closing "/"), '2' (a link
/// with a target), each without a body, and 'x'. A file's or link's name does not close with "/".
/// A pax header's body is records "<length> <key>=<value>\n" that fill it exactly, each length in decimal
/// without leading zeros and below a million; the keys are path, linkpath (links only), size (files only),
/// uid, gid, uname, gname, mtime, atime, ctime and hdrcharset (only "BINARY"), each at most once; no value
/// holds a NUL; path and linkpath are not empty; path, linkpath, uname and gname are UTF-8 unless hdrcharset
/// says they are bytes; size, uid and gid are decimal digits; times are decimal seconds with an optional sign
/// and fraction. A pax path, linkpath or size takes the place of the header's own. A UTF-8 path or linkpath
/// is in Unicode's composed form (NFC): libarchive composes such names as it reads them, so a decomposed one
/// would be written under another name than the one checked.
/// Every body is padded with NULs to a whole block.
/// Anything else (GNU or old-style headers, other type flags or keys, base-256 numbers, a byte where only NUL
/// may stand, a damaged checksum) refuses the package. So does a package whose names, as the unpacker reads
/// them (split at "/", empty and "." names skipped), go beyond the limits on depth, name and path length, or
/// make more folders than allowed: a few bytes of extended header could otherwise ask for millions of
/// folders. Any thread.
namespace TarPrecheck {

struct Limits {
    long long maxEntries = 0;       ///< entries (files, folders, links), extended headers not counted
    long long maxBodyBytes = 0;     ///< the bodies of all headers together, extended ones included
    long long maxMetadataBytes = 0; ///< the body of one extended header
    int maxMetadataPerEntry = 0;    ///< extended headers before one entry
    long long maxFolders = 0;       ///< folders the names make, named or only above a name, each once
    int maxDepth = 0;               ///< names in one path ("a/b/c" holds 3; empty and "." ones not counted)
    int maxNameBytes = 0;           ///< one name of a path, in bytes
    int maxPathBytes = 0;           ///< a whole path or link target, in bytes
};

/// One entry as the grammar reads it.
struct Entry {
    enum class Type { file, folder, link };
    Type type = Type::file;
    QByteArray name;       ///< the whole path (a pax path, else the ustar prefix and name)
    QByteArray linkTarget; ///< a link's target
    long long size = 0;    ///< a file's body length
    long long offset = 0;  ///< where a file's body begins in the decoded stream
};

/// Reads the decoded archive through `read` (up to the given count into the buffer: the count read, 0 at
/// the end, negative on failure) to its end. Empty when the whole stream is of the grammar and within
/// `limits`; otherwise why not. A read failure is told as "the archive is damaged". When `entries` is given,
/// it receives the entries read (all of them only when the archive is accepted).
[[nodiscard]] QString check(const std::function<long long(char* buffer, std::size_t capacity)>& read,
                            const Limits& limits, std::vector<Entry>* entries = nullptr);

} // namespace TarPrecheck

} // namespace hv
