#pragma once

#include "services/MinisignKey.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

namespace hv {

/// A minisign signature of a file: an Ed25519 signature of the file's BLAKE2b-512 hash under a key id, and a
/// trusted comment signed together with that signature.
///
/// The text has four lines: "untrusted comment: …", the base64 of "ED" + key id + signature, "trusted
/// comment: …" and the base64 of the global signature (over the signature followed by the comment). Only the
/// hashed form ("ED") is accepted. Any thread.
struct MinisignSignature {
    std::array<uint8_t, 8> keyId{};
    std::array<uint8_t, 64> signature{};
    QByteArray trustedComment;
    std::array<uint8_t, 64> globalSignature{};

    using FileHash = std::array<uint8_t, 64>;

    /// Nothing when the text is not a well-formed signature of the hashed form; `problem` says why.
    [[nodiscard]] static std::optional<MinisignSignature> parse(const QByteArray& text,
                                                                QString* problem = nullptr);
    /// The BLAKE2b-512 hash of the file's bytes; nothing when it cannot be read or is no regular file (never
    /// read through a link, never waiting on a pipe).
    [[nodiscard]] static std::optional<FileHash> hashFile(const QString& path);

    /// Checks the key id, the file signature and the trusted comment's signature against `key`; empty when
    /// all hold, otherwise why not. Trust comes from the key alone.
    [[nodiscard]] QString verify(const MinisignKey& key, const FileHash& fileHash) const;
    /// The value of "name:value" in the trusted comment (fields separated by tabs or blanks); nothing when
    /// the comment has no such field, or has it twice.
    [[nodiscard]] std::optional<QByteArray> trustedField(const QByteArray& name) const;
};

} // namespace hv
