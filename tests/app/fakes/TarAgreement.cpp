/*
 * Reads package bytes twice, once through TarPrecheck::check over the decompressed stream and once
 * as tar entries through libarchive, and reports the first point where the two readings differ.
 * compareTarReadings runs the precheck first, keeping every byte it pulled in `decoded` and the
 * entries it listed. Only accepted bytes go on to the entry reader. differenceIn then compares one
 * libarchive header and body with the matching precheck entry, and the loop stops at the first
 * mismatch, read error or count difference.
 */
#include "TarAgreement.h"

#include "services/PackageReader.h"
#include "services/UpdatePackage.h"

#include <archive.h>
#include <archive_entry.h>
#include <vector>

namespace hvtest {

using hv::TarPrecheck::Entry;
namespace PackageReader = hv::PackageReader;

namespace {

// Maps the precheck's entry kinds to the same words the mode_t overload uses, so the two can be
// compared as strings; a value outside the enum gives "?".
const char* typeName(Entry::Type type) {
    switch (type) {
    case Entry::Type::file:
        return "file";
    case Entry::Type::folder:
        return "folder";
    case Entry::Type::link:
        return "link";
    }
    return "?";
}

// Any libarchive type other than regular file, directory or symlink gives "other", which never
// equals a precheck kind, so devices and fifos always count as a difference.
const char* typeName(mode_t type) {
    switch (type) {
    case AE_IFREG:
        return "file";
    case AE_IFDIR:
        return "folder";
    case AE_IFLNK:
        return "link";
    default:
        return "other";
    }
}

// Copies the bytes so the caller's array is untouched, and writes each NUL as the two characters
// \0 so names with embedded NULs stay visible in messages.
std::string shown(const QByteArray& bytes) {
    return QByteArray(bytes).replace('\0', "\\0").toStdString();
}

// How libarchive reads entry `index` against the precheck's reading of it; the first difference, or nothing.
std::optional<std::string> differenceIn(archive* reader, archive_entry* read, const Entry& expected,
                                        const QByteArray& decoded, size_t index) {
    // Prefix of every message, e.g. "entry 2 (bin/x): ".
    const std::string at = "entry " + std::to_string(index) + " (" + shown(expected.name) + "): ";
    const char* pathname = archive_entry_pathname(read);
    // The checks run in a fixed order (name, type, hard link, link target, length, body), and only
    // the first one that fails is reported.
    if (!pathname || QByteArray(pathname) != expected.name)
        return at + "libarchive names it " + (pathname ? shown(pathname) : "nothing");
    const mode_t type = archive_entry_filetype(read);
    if (std::string(typeName(type)) != typeName(expected.type))
        return at + "libarchive reads a " + typeName(type) + ", the precheck a " + typeName(expected.type);
    if (archive_entry_hardlink(read)) return at + "libarchive reads a hard link";
    if (expected.type == Entry::Type::link) {
        const char* target = archive_entry_symlink(read);
        if (!target || QByteArray(target) != expected.linkTarget)
            return at + "libarchive reads the target " + (target ? shown(target) : "nothing");
    }
    // Only files carry a length, and it must be set explicitly, so a header that leaves it unset
    // is a difference.
    if (expected.type == Entry::Type::file &&
        (!archive_entry_size_is_set(read) || archive_entry_size(read) != expected.size))
        return at + "libarchive reads a length of " + std::to_string(archive_entry_size(read)) +
               ", the precheck " + std::to_string(expected.size);
    // The body, as the unpacker takes it: blocks at offsets, with no hole.
    const QByteArray body = decoded.mid(qsizetype(expected.offset), qsizetype(expected.size));
    long long got = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK)
            return at + "libarchive cannot read its body: " + archive_error_string(reader);
        // A block that starts past the bytes read so far means libarchive skipped a stretch, such
        // as a sparse hole; the precheck's body is contiguous, so this is a difference.
        if (offset != got) return at + "libarchive reads its body with a hole at " + std::to_string(got);
        // The length test comes first, so a block running past the precheck's body is reported
        // rather than compared against a shorter slice.
        if (got + (long long)(size) > body.size() ||
            QByteArrayView(static_cast<const char*>(block), qsizetype(size)) !=
                body.mid(qsizetype(got), qsizetype(size)))
            return at + "libarchive reads other body bytes at " + std::to_string(got);
        got += (long long)(size);
    }
    // Catches a body that ends early on libarchive's side once EOF arrives.
    if (got != body.size())
        return at + "libarchive reads " + std::to_string(got) + " body bytes, the precheck " +
               std::to_string(body.size());
    return std::nullopt;
}

} // namespace

// The initialisation is positional, so this order must follow the members of Limits.
hv::TarPrecheck::Limits updateLimits() {
    using namespace hv::UpdatePackage;
    return {maxEntries, maxTotalBytes, maxMetadataBytes, maxMetadataPerEntry,
            maxFolders, maxDepth,      maxNameBytes,     maxPathBytes};
}

TarAgreement compareTarReadings(const QByteArray& bytes, const hv::TarPrecheck::Limits& limits) {
    TarAgreement result;
    const PackageReader::Utf8Names names;
    // The precheck reads the bytes through the same filters as the tar reader; the body comparison needs
    // them as it read them.
    const PackageReader::Reader raw = PackageReader::make(PackageReader::Form::raw);
    // The precheck fills this with the entries it accepts, in order; libarchive's entry count
    // indexes it below.
    std::vector<Entry> entries;
    // Holds every decompressed byte the precheck pulled, in order; the Entry offsets point into
    // it.
    QByteArray decoded;
    // An archive that cannot even be opened counts as refused, and disagreement stays empty.
    if (archive_read_open_memory(raw.get(), bytes.constData(), size_t(bytes.size())) != ARCHIVE_OK) {
        result.refusal = QStringLiteral("not opened");
        return result;
    }
    PackageReader::RawStream stream(raw.get());
    result.refusal = hv::TarPrecheck::check(
        [&](char* buffer, size_t capacity) {
            const long long got = stream.read(buffer, capacity);
            // Only positive counts are kept; a zero or negative result is passed to the precheck
            // unchanged.
            if (got > 0) decoded.append(buffer, qsizetype(got));
            return got;
        },
        limits, &entries);
    // A stream failure that the precheck did not report itself still makes the bytes refused.
    if (stream.failed() && result.refusal.isEmpty()) result.refusal = QStringLiteral("unreadable");
    // Refused bytes carry no disagreement, because the rule being compared covers only accepted
    // bytes.
    if (!result.refusal.isEmpty()) return result;

    const PackageReader::Reader reader = PackageReader::make(PackageReader::Form::entries);
    // A second reader opens the same original bytes, so the entry reading does not depend on the
    // first one.
    if (archive_read_open_memory(reader.get(), bytes.constData(), size_t(bytes.size())) != ARCHIVE_OK) {
        result.disagreement = std::string("libarchive cannot open it: ") + archive_error_string(reader.get());
        return result;
    }
    for (size_t index = 0;; ++index) {
        archive_entry* read = nullptr;
        const int status = archive_read_next_header(reader.get(), &read);
        if (status == ARCHIVE_EOF) {
            if (index != entries.size())
                result.disagreement = "libarchive ends after " + std::to_string(index) +
                                      " entries, the precheck read " + std::to_string(entries.size());
            return result;
        }
        // Any status other than OK stops the comparison, ARCHIVE_WARN included, so a warning on
        // accepted bytes counts as a disagreement; the error string may be null.
        if (status != ARCHIVE_OK) {
            const char* why = archive_error_string(reader.get());
            result.disagreement =
                "libarchive stops at entry " + std::to_string(index) + ": " + (why ? why : "?");
            return result;
        }
        // libarchive found a header that the precheck never listed.
        if (index >= entries.size()) {
            const char* name = archive_entry_pathname(read);
            result.disagreement = "libarchive reads an entry more: " + shown(name ? name : "");
            return result;
        }
        // differenceIn also reads this entry's body to its end, which has to happen before the
        // next header is read.
        result.disagreement = differenceIn(reader.get(), read, entries[index], decoded, index);
        if (result.disagreement) return result;
    }
}

} // namespace hvtest
