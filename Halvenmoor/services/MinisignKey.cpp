/*
 * Decodes the first line that is neither blank nor an untrusted comment as the key, and never
 * looks at later lines.
 */
#include "services/MinisignKey.h"

#include <QList>
#include <algorithm>

namespace hv {

std::optional<MinisignKey> MinisignKey::parse(const QByteArray& text) {
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith("untrusted comment:")) continue;
        const auto decoded = QByteArray::fromBase64Encoding(line, QByteArray::AbortOnBase64DecodingErrors);
        // A key line decodes to 42 bytes: "Ed", the 8-byte id and the 32-byte key.
        if (!decoded || decoded.decoded.size() != 2 + 8 + 32 || !decoded.decoded.startsWith("Ed"))
            return std::nullopt;
        MinisignKey key;
        std::copy_n(decoded.decoded.constData() + 2, 8, key.keyId.begin());
        std::copy_n(decoded.decoded.constData() + 10, 32, key.key.begin());
        return key;
    }
    return std::nullopt;
}

} // namespace hv
