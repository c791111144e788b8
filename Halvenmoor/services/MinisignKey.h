#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>

namespace hv {

/// An Ed25519 public key in minisign's format: the base64 of "Ed", an 8-byte key id and the 32-byte key.
struct MinisignKey {
    std::array<uint8_t, 8> keyId{};
    std::array<uint8_t, 32> key{};

    /// Reads the key line, or a whole minisign public-key file (its comment line is ignored). Nothing when
    /// the text is not such a key.
    [[nodiscard]] static std::optional<MinisignKey> parse(const QByteArray& text);
};

} // namespace hv
