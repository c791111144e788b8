/*
 * Parses minisign's four-line signature text into fixed-size fields, hashes a file with
 * BLAKE2b-512 through libsodium, and checks the file signature and the comment's signature against
 * a key. A caller parses the text, hashes the downloaded file with hashFile and passes that hash
 * to verify. The trusted comment is covered by the key only once verify has passed.
 */
#include "services/MinisignSignature.h"

#include "base/UniqueFd.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

// The function-local static starts libsodium once per process, even across threads, and every
// later call returns that first outcome.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

std::optional<MinisignSignature> MinisignSignature::parse(const QByteArray& text, QString* problem) {
    auto refuse = [problem](const char* why) -> std::optional<MinisignSignature> {
        if (problem) *problem = QString::fromLatin1(why);
        return std::nullopt;
    };
    // The size cap applies before any splitting or decoding.
    if (text.size() > 4096) return refuse("the signature is too long");
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r')) line.chop(1);
    // Trailing blank lines are dropped, so text ending in a newline still counts as four lines.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() != 4) return refuse("the signature does not have four lines");
    if (!lines[0].startsWith("untrusted comment:")) return refuse("the signature has no untrusted comment");
    static constexpr char trustedPrefix[] = "trusted comment: ";
    if (!lines[2].startsWith(trustedPrefix)) return refuse("the signature has no trusted comment");

    const auto body = QByteArray::fromBase64Encoding(lines[1], QByteArray::AbortOnBase64DecodingErrors);
    // 74 bytes: the two-byte algorithm tag, the 8-byte key id and the 64-byte Ed25519 signature.
    if (!body || body.decoded.size() != 2 + 8 + 64) return refuse("the signature line is malformed");
    if (!body.decoded.startsWith("ED")) return refuse("the signature is not of a hashed file");
    const auto global = QByteArray::fromBase64Encoding(lines[3], QByteArray::AbortOnBase64DecodingErrors);
    if (!global || global.decoded.size() != 64) return refuse("the trusted comment's signature is malformed");

    MinisignSignature signature;
    std::copy_n(body.decoded.constData() + 2, 8, signature.keyId.begin());
    std::copy_n(body.decoded.constData() + 10, 64, signature.signature.begin());
    // sizeof counts the closing NUL, hence the minus one, so the comment starts right after
    // "trusted comment: ".
    signature.trustedComment = lines[2].mid(qsizetype(sizeof trustedPrefix) - 1);
    std::copy_n(global.decoded.constData(), 64, signature.globalSignature.begin());
    return signature;
}

std::optional<MinisignSignature::FileHash> MinisignSignature::hashFile(const QString& path) {
    if (!sodiumReady()) return std::nullopt;
    // Never through a link and never waiting: only a regular file is a download.
    const UniqueFd file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    crypto_generichash_state state;
    // With no key and 64 output bytes this is BLAKE2b-512, the size of FileHash.
    crypto_generichash_init(&state, nullptr, 0, 64);
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk.data(), size_t(chunk.size()));
        // A read cut short by a signal is retried. Any other error drops the whole hash.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                                  size_t(got));
    }
    FileHash hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return hash;
}

QString MinisignSignature::verify(const MinisignKey& key, const FileHash& fileHash) const {
    if (!sodiumReady()) return QStringLiteral("the signature library cannot start");
    // Comparing key ids first gives a plainer reason than a failed signature when the key is the
    // wrong one.
    if (keyId != key.keyId) return QStringLiteral("the signature was made with another key");
    // The signed message is the 64-byte hash, not the file's bytes.
    if (crypto_sign_verify_detached(signature.data(), fileHash.data(), fileHash.size(), key.key.data()) != 0)
        return QStringLiteral("the signature does not match the file");
    // The global signature covers the file signature followed by the comment, so a comment cannot
    // be moved onto another signature.
    QByteArray signedComment(reinterpret_cast<const char*>(signature.data()), qsizetype(signature.size()));
    signedComment += trustedComment;
    if (crypto_sign_verify_detached(globalSignature.data(),
                                    reinterpret_cast<const unsigned char*>(signedComment.constData()),
                                    size_t(signedComment.size()), key.key.data()) != 0)
        return QStringLiteral("the trusted comment's signature does not match");
    return {};
}

std::optional<QByteArray> MinisignSignature::trustedField(const QByteArray& name) const {
    std::optional<QByteArray> found;
    const QByteArray prefix = name + ':';
    QByteArray normalized = trustedComment;
    // Tabs and blanks both separate fields. Empty pieces from repeated separators never start with
    // "name:".
    normalized.replace('\t', ' ');
    for (const QByteArray& field : normalized.split(' ')) {
        if (!field.startsWith(prefix)) continue;
        // A field given twice yields nothing, so "version:1 version:2" is refused.
        if (found) return std::nullopt;
        found = field.mid(prefix.size());
    }
    return found;
}

} // namespace hv
