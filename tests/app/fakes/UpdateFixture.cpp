/*
 * Builds the inputs of update tests: a signing key that writes minisign-style public-key and
 * signature text, tar and gzip archives made through libarchive or put together block by block for
 * malformed cases, and a temporary home holding a user installation. writeTar is the writer shared
 * by makeTar and makeTarGz. Callers join tarHeader, tarBody, paxHeader and tarEnd pieces in
 * archive order. UserInstallationFixture lays out the version folder, the `current` link and the
 * launcher link in its constructor, and its other methods read them back.
 */
#include "UpdateFixture.h"

#include <QDir>
#include <QFile>
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hvtest {

TestSigningKey::TestSigningKey() {
    // libsodium must be initialised before any key or random call; a failure ends the test process
    // instead of producing unusable keys.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(m_public.data(), m_secret.data());
    // Each instance gets a random key id, so signatures from two TestSigningKeys carry different
    // ids.
    randombytes_buf(m_keyId.data(), m_keyId.size());
}

QByteArray TestSigningKey::publicKeyLine() const {
    // 42 bytes before encoding: the two-letter tag, the 8-byte key id and the 32-byte public key.
    QByteArray raw("Ed");
    raw.append(reinterpret_cast<const char*>(m_keyId.data()), 8);
    raw.append(reinterpret_cast<const char*>(m_public.data()), 32);
    return raw.toBase64();
}

QByteArray TestSigningKey::sign(const QByteArray& file, const QString& fileName,
                                const QString& version) const {
    // E.g. fileName "pkg.tar.gz" and version "0.2.0" give the trusted comment "file:pkg.tar.gz", a
    // tab, then "version:0.2.0".
    return signWith(file, "file:" + fileName.toUtf8() + "\tversion:" + version.toUtf8());
}

QByteArray TestSigningKey::signWith(const QByteArray& file, const QByteArray& trustedComment,
                                    std::optional<std::array<uint8_t, 8>> keyId) const {
    std::array<uint8_t, 64> hash{};
    // The file is hashed to 64 bytes with unkeyed BLAKE2b (generichash), and that hash, not the
    // file itself, is signed, matching the "ED" tag written below.
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(file.constData()),
                       size_t(file.size()), nullptr, 0);
    std::array<uint8_t, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), m_secret.data());
    QByteArray signedComment(reinterpret_cast<const char*>(signature.data()), 64);
    // The global signature covers the file signature followed by the trusted comment, so changing
    // the comment breaks it while the file signature still holds.
    signedComment += trustedComment;
    std::array<uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(signedComment.constData()),
                         size_t(signedComment.size()), m_secret.data());
    // An explicit keyId replaces only the id written into the line; the signature is still made
    // with this key, so tests can present a mismatched id.
    const std::array<uint8_t, 8> id = keyId.value_or(m_keyId);
    QByteArray line("ED");
    line.append(reinterpret_cast<const char*>(id.data()), 8);
    line.append(reinterpret_cast<const char*>(signature.data()), 64);
    // Four newline-terminated lines: the untrusted comment, base64 of tag, id and signature (74
    // bytes), the trusted comment as given, and base64 of the global signature.
    return "untrusted comment: signature from a test key\n" + line.toBase64() +
           "\ntrusted comment: " + trustedComment + "\n" +
           QByteArray(reinterpret_cast<const char*>(global.data()), 64).toBase64() + "\n";
}

namespace {

QByteArray writeTar(const QList<ArchiveEntry>& entries, bool gzip) {
    QByteArray out;
    struct Writer {
        void operator()(archive* a) const { archive_write_free(a); }
    };
    std::unique_ptr<archive, Writer> writer(archive_write_new());
    // Restricted pax writes plain ustar headers and adds pax extensions only for entries that need
    // them, such as long names or sparse maps.
    archive_write_set_format_pax_restricted(writer.get());
    if (gzip) archive_write_add_filter_gzip(writer.get());
    // With 1, the output is not padded out to a whole write block at the end.
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    archive_write_open(
        writer.get(), &out, nullptr,
        [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
            static_cast<QByteArray*>(data)->append(static_cast<const char*>(buffer), qsizetype(length));
            return la_ssize_t(length);
        },
        nullptr);
    for (const ArchiveEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        archive_entry_set_perm(entry, mode_t(e.mode));
        switch (e.type) {
        case ArchiveEntry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // A sparse entry declares sparseLength but maps only the first content.size() bytes as
            // data; the rest is a hole, and only `content` is written.
            archive_entry_set_size(entry, e.sparseLength > 0 ? e.sparseLength : e.content.size());
            if (e.sparseLength > 0) archive_entry_sparse_add_entry(entry, 0, e.content.size());
            break;
        case ArchiveEntry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveEntry::Type::link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.linkTarget.constData());
            break;
        case ArchiveEntry::Type::characterDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            // A fixed device number; the entry has no body.
            archive_entry_set_rdevmajor(entry, 1);
            archive_entry_set_rdevminor(entry, 3);
            break;
        }
        archive_write_header(writer.get(), entry);
        // Only files with content get data; folders, links and devices are written as headers
        // only.
        if (e.type == ArchiveEntry::Type::file && !e.content.isEmpty())
            archive_write_data(writer.get(), e.content.constData(), size_t(e.content.size()));
        archive_entry_free(entry);
    }
    // Closing flushes the last tar blocks and the gzip trailer into `out`, so it has to run before
    // `out` is returned.
    archive_write_close(writer.get());
    return out;
}

} // namespace

QByteArray makeTarGz(const QList<ArchiveEntry>& entries) {
    return writeTar(entries, true);
}

QByteArray makeTar(const QList<ArchiveEntry>& entries) {
    return writeTar(entries, false);
}

namespace {

void putOctal(QByteArray& block, int at, int width, qint64 value) {
    // Writes zero-padded octal in width-1 digits followed by a NUL, e.g. width 8 and 0644 give
    // "0000644" and a NUL; the value must fit in width-1 digits.
    const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
    std::copy(digits.begin(), digits.end(), block.begin() + at);
    block[at + width - 1] = '\0';
}

void putSparseRecords(QByteArray& block, int at, int count) {
    for (int i = 0; i < count; ++i) {
        // Record i maps 512 data bytes at offset i*1024, as 12 bytes of offset and then 12 bytes
        // of length (24 per record); e.g. record 2 starts at 2048.
        putOctal(block, at + 24 * i, 12, qint64(i) * 1024);
        putOctal(block, at + 24 * i + 12, 12, 512);
    }
}

} // namespace

QByteArray tarHeader(const QByteArray& name, char type, qint64 size, bool gnu, int gnuSparse, bool extended) {
    QByteArray block(512, '\0');
    // Names longer than the 100-byte name field are cut off, and the prefix field is not used.
    std::copy(name.begin(), name.begin() + std::min<qsizetype>(name.size(), 100), block.begin());
    putOctal(block, 100, 8, 0644);
    putOctal(block, 108, 8, 0);
    putOctal(block, 116, 8, 0);
    putOctal(block, 124, 12, size);
    putOctal(block, 136, 12, 1767225000);
    block[156] = type;
    // The GNU magic "ustar  " with a NUL and the POSIX "ustar" with a NUL and version "00" are
    // both 8 bytes long at offset 257.
    const QByteArray magic = gnu ? QByteArray("ustar  \0", 8)
                                 : QByteArray("ustar\0"
                                              "00",
                                              8);
    std::copy(magic.begin(), magic.end(), block.begin() + 257);
    QByteArray extension;
    // Sparse fields are written only in GNU form: records from 386, the is-extended flag at 482
    // and the real size at 483.
    if (gnu && (gnuSparse > 0 || extended)) {
        putSparseRecords(block, 386, gnuSparse);
        block[482] = extended ? 1 : 0;
        // The real size is the record count times 1024; e.g. 2 header records plus an extension
        // give (2+21)*1024 = 23552.
        putOctal(block, 483, 12, qint64(gnuSparse + (extended ? 21 : 0)) * 1024);
        if (extended) {
            extension = QByteArray(512, '\0');
            putSparseRecords(extension, 0, 21);
        }
    }
    // The checksum is the byte sum of the header block with its own 8-byte field counted as
    // spaces; the extension block is not part of the sum.
    std::fill(block.begin() + 148, block.begin() + 156, ' ');
    unsigned sum = 0;
    for (const char c : block)
        sum += static_cast<unsigned char>(c);
    // Writes six octal digits and a NUL at 148..154, then a space at 155.
    putOctal(block, 148, 7, sum);
    block[155] = ' ';
    return block + extension;
}

QByteArray tarBody(const QByteArray& body) {
    // Pads to the next 512-byte boundary, e.g. 700 bytes gain 324; an empty or already whole body
    // gains nothing.
    return body + QByteArray((512 - body.size() % 512) % 512, '\0');
}

QByteArray paxHeader(const QList<std::pair<QByteArray, QByteArray>>& records, bool global) {
    QByteArray body;
    for (const auto& [key, value] : records) {
        const QByteArray rest = " " + key + "=" + value + "\n";
        qsizetype length = rest.size() + 1;
        // A record's length counts its own decimal digits, so it is raised until it fits: a
        // 98-byte rest tries 99 (100 in total), then 100 (101), then 101, which matches.
        while (QByteArray::number(length).size() + rest.size() != length)
            ++length;
        body += QByteArray::number(length) + rest;
    }
    // The header comes first, then the body; the header's size is the record bytes before padding.
    return tarHeader("PaxHeader/x", global ? 'g' : 'x', body.size()) + tarBody(body);
}

QByteArray tarEnd() {
    return QByteArray(1024, '\0');
}

QByteArray gzip(const QByteArray& data) {
    QByteArray out;
    struct Writer {
        void operator()(archive* a) const { archive_write_free(a); }
    };
    std::unique_ptr<archive, Writer> writer(archive_write_new());
    // The raw format writes one entry's data with no tar framing, so the output is the gzip stream
    // of `data` alone.
    archive_write_set_format_raw(writer.get());
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    archive_write_open(
        writer.get(), &out, nullptr,
        [](archive*, void* sink, const void* buffer, size_t length) -> la_ssize_t {
            static_cast<QByteArray*>(sink)->append(static_cast<const char*>(buffer), qsizetype(length));
            return la_ssize_t(length);
        },
        nullptr);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "data");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, data.size());
    archive_write_header(writer.get(), entry);
    // The data is written in 1 MiB pieces; empty data gets no write call.
    for (qsizetype at = 0; at < data.size(); at += 1 << 20)
        archive_write_data(writer.get(), data.constData() + at,
                           size_t(std::min<qsizetype>(1 << 20, data.size() - at)));
    archive_entry_free(entry);
    archive_write_close(writer.get());
    return out;
}

QByteArray makeVersionArchive(const QByteArray& marker) {
    // The fields are, in order, name, type, content, link target and mode. The binary's content
    // has the same form the fixture installation writes: "#!binary <marker>".
    return makeTarGz({{"bin", ArchiveEntry::Type::folder, {}, {}, 0755},
                      {"bin/Halvenmoor", ArchiveEntry::Type::file, "#!binary " + marker, {}, 0755},
                      {"share/halvenmoor/VERSION", ArchiveEntry::Type::file, marker, {}, 0644}});
}

UserInstallationFixture::UserInstallationFixture(const QString& version) {
    m_layout = hv::UserInstallation::forHome(m_home.path());
    QDir().mkpath(m_layout.libRoot + QLatin1Char('/') + version + QStringLiteral("/bin"));
    QDir().mkpath(QFileInfo(m_layout.launcher).path());
    // mkpath's permissions depend on the umask, so each folder along the path is set to 0755
    // explicitly.
    for (const QString& folder :
         {m_home.path() + QStringLiteral("/.local"), m_home.path() + QStringLiteral("/.local/lib"),
          m_layout.libRoot, m_layout.libRoot + QLatin1Char('/') + version})
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    QFile binary(m_layout.libRoot + QLatin1Char('/') + version + QStringLiteral("/bin/Halvenmoor"));
    // Uses the same content form as makeVersionArchive, so tests can tell which version a path
    // leads to.
    if (binary.open(QIODevice::WriteOnly)) binary.write("#!binary " + version.toUtf8());
    // Both links are relative. `current` names the version folder, and the launcher's target
    // resolves only from a folder beside libRoot's parent; failures of either symlink call are
    // ignored.
    binary.close();
    ::symlink(QFile::encodeName(version).constData(),
              QFile::encodeName(m_layout.libRoot + QStringLiteral("/current")).constData());
    ::symlink("../lib/halvenmoor/current/bin/Halvenmoor", QFile::encodeName(m_layout.launcher).constData());
}

QString UserInstallationFixture::applicationPath() const {
    // The path goes through the `current` link, not through the version folder it names.
    return m_layout.libRoot + QStringLiteral("/current/bin/Halvenmoor");
}

QString UserInstallationFixture::currentTarget() const {
    // symLinkTarget gives the absolute target, so its last segment is the version name, e.g.
    // "0.1.0"; a missing link gives an empty string.
    return QFile::symLinkTarget(m_layout.libRoot + QStringLiteral("/current")).section(QLatin1Char('/'), -1);
}

QStringList UserInstallationFixture::libEntries() const {
    // Hidden and System bring dot-named leftovers and broken links into the list, and sorting
    // makes comparisons independent of directory order.
    QStringList names = QDir(m_layout.libRoot)
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace hvtest
