#pragma once

#include "services/UserInstallation.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <array>
#include <cstdint>
#include <optional>

namespace hvtest {

/// An Ed25519 key pair made at test time, signing in minisign's format.
class TestSigningKey {
public:
    TestSigningKey();

    /// The public-key line, as the app has it built in.
    [[nodiscard]] QByteArray publicKeyLine() const;
    /// A four-line signature of `file` with the trusted comment "file:<fileName>\tversion:<version>".
    [[nodiscard]] QByteArray sign(const QByteArray& file, const QString& fileName,
                                  const QString& version) const;
    /// The same with any trusted comment, and any key id written into it.
    [[nodiscard]] QByteArray signWith(const QByteArray& file, const QByteArray& trustedComment,
                                      std::optional<std::array<uint8_t, 8>> keyId = std::nullopt) const;

private:
    std::array<uint8_t, 8> m_keyId{};
    std::array<uint8_t, 32> m_public{};
    std::array<uint8_t, 64> m_secret{};
};

/// One entry of a test archive.
struct ArchiveEntry {
    enum class Type { file, folder, link, characterDevice };
    QByteArray name;
    Type type = Type::file;
    QByteArray content;    ///< file content
    QByteArray linkTarget; ///< link target
    int mode = 0644;
    qint64 sparseLength = 0; ///< when set, a sparse file this long: `content` at its start, a hole after
};

/// A gzip-compressed tar archive of `entries`, in order.
[[nodiscard]] QByteArray makeTarGz(const QList<ArchiveEntry>& entries);
/// The same archive without compression.
[[nodiscard]] QByteArray makeTar(const QList<ArchiveEntry>& entries);
/// Raw tar pieces, for archives no writer would make. One header block of `type` declaring `size` body
/// bytes, its checksum set: ustar, or the old GNU format when `gnu` (then `gnuSparse` records of a sparse map
/// go into the header whatever its type, each 512 bytes long, and one more extension block of 21 follows
/// when `extended`).
[[nodiscard]] QByteArray tarHeader(const QByteArray& name, char type, qint64 size, bool gnu = false,
                                   int gnuSparse = 0, bool extended = false);
/// `body` padded to whole blocks.
[[nodiscard]] QByteArray tarBody(const QByteArray& body);
/// A pax extended header ('x', or 'g' when `global`) holding `records`, with its body.
[[nodiscard]] QByteArray paxHeader(const QList<std::pair<QByteArray, QByteArray>>& records,
                                   bool global = false);
/// The end of a tar archive: two zero blocks.
[[nodiscard]] QByteArray tarEnd();
/// `data` compressed with gzip.
[[nodiscard]] QByteArray gzip(const QByteArray& data);

/// The archive of an installable version: bin/Halvenmoor (holding `marker`), share/halvenmoor/VERSION.
[[nodiscard]] QByteArray makeVersionArchive(const QByteArray& marker);

/// A home folder with an installation the user owns: ~/.local/lib/halvenmoor/<version>/bin/Halvenmoor,
/// `current` naming it and the launcher link in ~/.local/bin.
class UserInstallationFixture {
public:
    explicit UserInstallationFixture(const QString& version = QStringLiteral("0.1.0"));

    [[nodiscard]] const hv::UserInstallation::Layout& layout() const { return m_layout; }
    /// The running binary's path (through `current`).
    [[nodiscard]] QString applicationPath() const;
    [[nodiscard]] QString currentTarget() const;
    /// The names in the versions folder, sorted (versions, `current`, leftovers).
    [[nodiscard]] QStringList libEntries() const;
    [[nodiscard]] QString home() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    hv::UserInstallation::Layout m_layout;
};

} // namespace hvtest
