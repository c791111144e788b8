/*
 * Builds libarchive readers for update packages and releases them through Free. Utf8Names switches
 * this thread's character-type locale to UTF-8 while it lives. RawStream hands out a raw reader's
 * bytes in pieces.
 */
#include "services/PackageReader.h"

#include <archive.h>
#include <archive_entry.h>

namespace hv::PackageReader {

void Free::operator()(archive* reader) const {
    archive_read_free(reader);
}

Reader make(Form form) {
    Reader reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    if (form == Form::raw) {
        archive_read_support_format_raw(reader.get());
    } else {
        archive_read_support_format_tar(reader.get());
        archive_read_support_format_gnutar(reader.get());
    }
    return reader;
}

Utf8Names::Utf8Names() {
    // newlocale takes over its base locale on success, so it gets a copy of the global one, freed
    // here only when newlocale fails.
    const locale_t current = ::duplocale(LC_GLOBAL_LOCALE);
    if (!current) return;
    m_utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", current);
    if (!m_utf8) {
        ::freelocale(current);
        return;
    }
    m_previous = ::uselocale(m_utf8);
}

Utf8Names::~Utf8Names() {
    if (!m_utf8) return;
    ::uselocale(m_previous);
    ::freelocale(m_utf8);
}

long long RawStream::read(char* buffer, std::size_t capacity) {
    if (m_failed) return -1;
    // The raw format shows the stream as one entry, whose header must be read once before its
    // data.
    if (!m_started) {
        m_started = true;
        archive_entry* whole = nullptr;
        const int status = archive_read_next_header(m_reader, &whole);
        if (status == ARCHIVE_EOF) return 0;
        if (status != ARCHIVE_OK) return m_failed = true, -1;
    }
    const la_ssize_t got = archive_read_data(m_reader, buffer, capacity);
    if (got < 0) m_failed = true;
    return got < 0 ? -1 : (long long)(got);
}

} // namespace hv::PackageReader
