#pragma once

#include <cstddef>
#include <locale.h>
#include <memory>

struct archive;

/// libarchive's reader of an update package's decoded bytes, configured once for the unpacker and for the
/// checks that compare the package precheck with it: gzip undone, then either the tar archive's entries or
/// its bytes as one stream, the same bytes either way. One thread at a time per reader.
namespace hv::PackageReader {

struct Free {
    void operator()(archive* reader) const;
};
using Reader = std::unique_ptr<archive, Free>;

enum class Form {
    entries, ///< the tar reader, entry by entry
    raw      ///< the tar archive's bytes as one stream (see RawStream)
};

/// A new reader, not yet opened (the caller opens it on its input with archive_read_open*).
[[nodiscard]] Reader make(Form form);

/// While it lives, libarchive on this thread reads the names of pax headers (UTF-8 by the format) as the
/// bytes they are, whatever the user's locale: in another one it would convert them, or refuse those it
/// cannot show, and the unpacker would write other names than the package's. Where no UTF-8 locale exists,
/// the user's stays.
class Utf8Names {
public:
    Utf8Names();
    ~Utf8Names();
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t m_utf8 = nullptr;
    locale_t m_previous = nullptr;
};

/// The bytes of an opened `raw` reader, in pieces. Does not own the reader.
class RawStream {
public:
    explicit RawStream(archive* reader) : m_reader(reader) {}
    /// Up to `capacity` bytes into `buffer`: their count, 0 at the end, -1 when the reading failed (the
    /// reader holds why; every later call fails too).
    long long read(char* buffer, std::size_t capacity);
    [[nodiscard]] bool failed() const { return m_failed; }

private:
    archive* m_reader;
    bool m_started = false;
    bool m_failed = false;
};

} // namespace hv::PackageReader
