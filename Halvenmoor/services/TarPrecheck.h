#pragma once

#include <QString>
#include <cstddef>
#include <functional>

namespace hv {

/// Reads the headers of a tar archive from its decoded bytes before libarchive's tar reader sees any of
/// them, so that nothing the reader would build from a header (a GNU sparse map of millions of records,
/// a body it decodes to skip) and nothing the unpacker would write comes before the archive's limits are
/// known to hold. Each header is found where that reader finds it; where the two could read the stream
/// differently (a kind it does not know, a folder or link that declares a body, two extended headers for one
/// entry), the archive is refused, so that a header is never hidden from this check. Any thread.
namespace TarPrecheck {

struct Limits {
    long long maxEntries = 0;       ///< entries (files, folders, links, …), extended headers not counted
    long long maxBodyBytes = 0;     ///< the bodies of all headers together, extended ones included
    long long maxMetadataBytes = 0; ///< the body of one extended header (pax, long name)
    int maxMetadataPerEntry = 0;    ///< extended headers before one entry
};

/// Reads the decoded archive through `read` (up to the given count into the buffer: the count read, 0 at
/// the end, negative on failure) up to its end marker. Empty when the archive holds no sparse file (old GNU
/// type 'S', pax GNU.sparse.* or SUN.holesdata keys) and stays within `limits`; otherwise why not. A read
/// failure is told as "the archive is damaged".
[[nodiscard]] QString check(const std::function<long long(char* buffer, std::size_t capacity)>& read,
                            const Limits& limits);

} // namespace TarPrecheck

} // namespace hv
