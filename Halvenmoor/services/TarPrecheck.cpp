#include "services/TarPrecheck.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>

namespace hv::TarPrecheck {

namespace {

constexpr std::size_t blockBytes = 512;
constexpr std::size_t nameField = 0, nameBytes = 100;
constexpr std::size_t sizeField = 124, sizeBytes = 12;
constexpr std::size_t checksumField = 148, checksumBytes = 8;
constexpr std::size_t typeField = 156;
constexpr std::size_t magicField = 257;
constexpr std::size_t prefixField = 345, prefixBytes = 155;
constexpr long long tooLarge = 1LL << 62;

using Block = std::array<unsigned char, blockBytes>;

// The decoded stream, read in whole pieces.
class Input {
public:
    explicit Input(const std::function<long long(char*, std::size_t)>& read) : m_read(read) {}

    // The count of bytes read into `out`: fewer than `size` only at the end; -1 on a failure.
    long long fill(char* out, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            const long long n = m_read(out + got, size - got);
            if (n < 0) return -1;
            if (n == 0) break;
            got += std::size_t(n);
        }
        return (long long)(got);
    }

    bool skip(long long size) {
        char buffer[65536];
        while (size > 0) {
            const std::size_t piece = std::size_t(std::min<long long>(size, sizeof buffer));
            if (fill(buffer, piece) != (long long)(piece)) return false;
            size -= (long long)(piece);
        }
        return true;
    }

private:
    const std::function<long long(char*, std::size_t)>& m_read;
};

// A number field as libarchive's tar reader reads it: base-256 when its first byte's high bit is set, else
// octal after blanks, up to the first other character. Nothing for a negative number.
std::optional<long long> numberField(const unsigned char* field, std::size_t size) {
    if (field[0] & 0x80) {
        if (field[0] & 0x40) return std::nullopt; // negative
        long long value = field[0] & 0x3f;
        for (std::size_t i = 1; i < size; ++i) {
            if (value >= tooLarge >> 8) return tooLarge;
            value = value << 8 | field[i];
        }
        return value;
    }
    std::size_t at = 0;
    while (at < size && (field[at] == ' ' || field[at] == '\t'))
        ++at;
    if (at < size && field[at] == '-') return std::nullopt;
    long long value = 0;
    for (; at < size && field[at] >= '0' && field[at] <= '7'; ++at) {
        if (value >= tooLarge >> 3) return tooLarge;
        value = value * 8 + (field[at] - '0');
    }
    return value;
}

// Whether the header's checksum holds, counted with unsigned or (as old writers did) signed bytes.
bool checksumHolds(const Block& block) {
    const std::optional<long long> stored = numberField(block.data() + checksumField, checksumBytes);
    long long plain = 0;
    long long signedSum = 0;
    for (std::size_t i = 0; i < blockBytes; ++i) {
        const bool inField = i >= checksumField && i < checksumField + checksumBytes;
        const unsigned char byte = inField ? ' ' : block[i];
        plain += byte;
        signedSum += static_cast<signed char>(byte);
    }
    return stored && (*stored == plain || *stored == signedSum);
}

bool isZero(const Block& block) {
    for (const unsigned char byte : block)
        if (byte != 0) return false;
    return true;
}

// A text field up to its first NUL.
QByteArray textField(const Block& block, std::size_t at, std::size_t size) {
    const char* field = reinterpret_cast<const char*>(block.data() + at);
    std::size_t length = 0;
    while (length < size && field[length] != '\0')
        ++length;
    return QByteArray(field, qsizetype(length));
}

// Whether a name makes libarchive take a plain file for a folder, whose body it then does not read.
bool namesAFolder(const QByteArray& name) {
    return name.endsWith('/');
}

struct Extended {
    std::optional<long long> size;
    std::optional<QByteArray> path;
};

// The records of a pax header ("<length> <key>=<value>\n"); why they are refused, or nothing.
std::optional<QString> readPax(const QByteArray& body, bool global, Extended& extended) {
    qsizetype at = 0;
    while (at < body.size()) {
        qsizetype digits = at;
        long long length = 0;
        while (digits < body.size() && body[digits] >= '0' && body[digits] <= '9' && length < tooLarge)
            length = length * 10 + (body[digits++] - '0');
        if (digits == at || digits >= body.size() || body[digits] != ' ' || length > body.size() - at ||
            length < digits - at + 3 || body[at + qsizetype(length) - 1] != '\n')
            return QStringLiteral("the archive holds a malformed extended header");
        const QByteArray record = body.mid(digits + 1, at + qsizetype(length) - 1 - (digits + 1));
        at += qsizetype(length);
        const qsizetype equals = record.indexOf('=');
        if (equals <= 0 || record.left(equals).contains('\0'))
            return QStringLiteral("the archive holds a malformed extended header");
        const QByteArray key = record.left(equals);
        const QByteArray value = record.mid(equals + 1);
        if (key.startsWith("GNU.sparse") || key == "SUN.holesdata")
            return QStringLiteral("the archive holds a sparse file");
        if (key == "size") {
            bool number = !value.isEmpty();
            for (const char c : value)
                number = number && c >= '0' && c <= '9';
            if (!number || global || value.size() > 18)
                return QStringLiteral("the archive holds an extended header with a size it cannot take");
            extended.size = value.toLongLong();
        } else if (key == "path") {
            extended.path = value;
        }
    }
    return std::nullopt;
}

} // namespace

QString check(const std::function<long long(char*, std::size_t)>& read, const Limits& limits) {
    const QString damaged = QStringLiteral("the archive is damaged");
    const QString tooMuch = QStringLiteral("the archive unpacks to more than allowed");
    Input input(read);
    long long entries = 0;
    long long bodies = 0;
    // What the extended headers before the next entry said.
    int metadata = 0;
    bool seenPax = false;
    Extended extended;
    std::optional<QByteArray> longName;
    Block block{};
    for (;;) {
        const long long got = input.fill(reinterpret_cast<char*>(block.data()), blockBytes);
        if (got < 0) return damaged;
        // libarchive takes an archive that just ends for one that ended properly.
        if (got == 0) return {};
        if (got < (long long)(blockBytes)) return damaged;
        if (isZero(block)) return {};
        if (!checksumHolds(block)) return damaged;
        const std::optional<long long> declared = numberField(block.data() + sizeField, sizeBytes);
        if (!declared) return damaged;
        const long long padded =
            (*declared + (long long)(blockBytes)-1) / (long long)(blockBytes) * (long long)(blockBytes);
        const char type = char(block[typeField]);
        if (type == 'x' || type == 'g' || type == 'L' || type == 'K') {
            if (++metadata > limits.maxMetadataPerEntry || *declared > limits.maxMetadataBytes)
                return QStringLiteral("the archive holds extended headers larger than allowed");
            bodies += *declared;
            if (bodies > limits.maxBodyBytes) return tooMuch;
            QByteArray body(qsizetype(padded), Qt::Uninitialized);
            if (input.fill(body.data(), std::size_t(padded)) != padded) return damaged;
            body.truncate(qsizetype(*declared));
            if (type == 'x') {
                // libarchive would take the last one's size for the entry, and the first one's for its own.
                if (seenPax) return QStringLiteral("the archive holds two extended headers for one entry");
                seenPax = true;
                if (std::optional<QString> why = readPax(body, false, extended)) return *why;
            } else if (type == 'g') {
                Extended ignored;
                if (std::optional<QString> why = readPax(body, true, ignored)) return *why;
            } else if (type == 'L') {
                const qsizetype end = body.indexOf('\0');
                longName = end < 0 ? body : body.left(end);
            }
            continue;
        }

        long long body = 0;
        switch (type) {
        case '0':
        case '\0':
        case '7': {
            body = extended.size.value_or(*declared);
            const QByteArray name = textField(block, nameField, nameBytes);
            const bool ustar = std::equal(block.begin() + magicField, block.begin() + magicField + 5,
                                          reinterpret_cast<const unsigned char*>("ustar"));
            const bool prefixed = ustar && !textField(block, prefixField, prefixBytes).isEmpty();
            if (body > 0 &&
                (namesAFolder(name) || (name.isEmpty() && prefixed) ||
                 (longName && namesAFolder(*longName)) || (extended.path && namesAFolder(*extended.path))))
                return QStringLiteral("the archive holds a file named as a folder with contents");
            break;
        }
        case 'D': // a GNU dump folder: its body lists names and is read only to be skipped
            body = extended.size.value_or(*declared);
            break;
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
            if (*declared != 0 || extended.size.value_or(0) != 0)
                return QStringLiteral("the archive holds a link, folder or device that declares contents");
            break;
        case 'S':
            return QStringLiteral("the archive holds a sparse file");
        default:
            return QStringLiteral("the archive holds an entry of a kind it cannot take");
        }
        if (++entries > limits.maxEntries) return QStringLiteral("the archive has too many entries");
        bodies += body;
        if (body >= tooLarge || bodies > limits.maxBodyBytes) return tooMuch;
        const long long bodyPadded =
            (body + (long long)(blockBytes)-1) / (long long)(blockBytes) * (long long)(blockBytes);
        if (!input.skip(bodyPadded)) return damaged;
        metadata = 0;
        seenPax = false;
        extended = {};
        longName.reset();
    }
}

} // namespace hv::TarPrecheck
