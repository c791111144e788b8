#include "services/TarPrecheck.h"

#include <QHash>
#include <QList>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace hv::TarPrecheck {

namespace {

constexpr long long blockBytes = 512;
constexpr long long blocksPerRecord = 20;
// libarchive reads a pax record of a million bytes or more as damaged.
constexpr long long maxPaxRecordBytes = 999'999;

using Block = std::array<unsigned char, blockBytes>;

struct Field {
    std::size_t at;
    std::size_t size;
};
constexpr Field nameField{0, 100}, modeField{100, 8}, uidField{108, 8}, gidField{116, 8}, sizeField{124, 12},
    mtimeField{136, 12}, checksumField{148, 8}, linkField{157, 100}, unameField{265, 32}, gnameField{297, 32},
    devMajorField{329, 8}, devMinorField{337, 8}, prefixField{345, 155}, unusedField{500, 12};
constexpr std::size_t typeAt = 156;
constexpr std::size_t magicAt = 257;
constexpr char ustarMagic[] = "ustar\0"
                              "00";

const QString damaged = QStringLiteral("the archive is damaged");
const QString malformedHeader = QStringLiteral("the archive holds a malformed header");
const QString malformedExtended = QStringLiteral("the archive holds a malformed extended header");
const QString sparse = QStringLiteral("the archive holds a sparse file");
const QString tooMuch = QStringLiteral("the archive unpacks to more than allowed");

// The decoded stream, read in whole pieces, and how far it has been read.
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
        m_offset += (long long)(got);
        return (long long)(got);
    }

    enum class Skipped { ok, short_, notZero };

    // Reads past `size` bytes; with `zeros`, each of them must be NUL.
    Skipped skip(long long size, bool zeros) {
        char buffer[65536];
        while (size > 0) {
            const std::size_t piece = std::size_t(std::min<long long>(size, sizeof buffer));
            if (fill(buffer, piece) != (long long)(piece)) return Skipped::short_;
            if (zeros && std::any_of(buffer, buffer + piece, [](char c) { return c != 0; }))
                return Skipped::notZero;
            size -= (long long)(piece);
        }
        return Skipped::ok;
    }

    [[nodiscard]] long long offset() const { return m_offset; }

private:
    const std::function<long long(char*, std::size_t)>& m_read;
    long long m_offset = 0;
};

long long padding(long long size) {
    return (blockBytes - size % blockBytes) % blockBytes;
}

// A numeric field: one or more octal digits, then only spaces and NULs (none when the digits fill it).
std::optional<long long> octal(const Block& block, Field field) {
    const std::size_t end = field.at + field.size;
    std::size_t at = field.at;
    long long value = 0; // at most 12 digits: 36 bits
    for (; at < end && block[at] >= '0' && block[at] <= '7'; ++at)
        value = value * 8 + (block[at] - '0');
    if (at == field.at) return std::nullopt;
    for (; at < end; ++at)
        if (block[at] != ' ' && block[at] != '\0') return std::nullopt;
    return value;
}

bool allNul(const Block& block, Field field) {
    return std::all_of(block.begin() + long(field.at), block.begin() + long(field.at + field.size),
                       [](unsigned char c) { return c == 0; });
}

// A text field: the bytes up to its first NUL, then only NULs.
std::optional<QByteArray> text(const Block& block, Field field) {
    const char* bytes = reinterpret_cast<const char*>(block.data() + field.at);
    std::size_t length = 0;
    while (length < field.size && bytes[length] != '\0')
        ++length;
    for (std::size_t i = length; i < field.size; ++i)
        if (bytes[i] != '\0') return std::nullopt;
    return QByteArray(bytes, qsizetype(length));
}

bool isZero(const Block& block) {
    return std::all_of(block.begin(), block.end(), [](unsigned char c) { return c == 0; });
}

bool checksumHolds(const Block& block) {
    const std::optional<long long> stored = octal(block, checksumField);
    long long sum = 0;
    for (std::size_t i = 0; i < block.size(); ++i)
        sum += i >= checksumField.at && i < checksumField.at + checksumField.size ? ' ' : block[i];
    return stored == sum;
}

bool isUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder(bytes));
    return !decoder.hasError();
}

// libarchive hands UTF-8 pax names over composed (NFC); a name it would change is not taken.
bool isComposed(const QByteArray& utf8) {
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return uchar(c) < 0x80; })) return true;
    const QString name = QString::fromUtf8(utf8);
    return name.normalized(QString::NormalizationForm_C) == name;
}

bool isDecimal(QByteArrayView text, qsizetype maxDigits) {
    return !text.isEmpty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal seconds: an optional sign, digits, and an optional fraction.
bool isTime(QByteArrayView text) {
    if (text.startsWith('-')) text = text.sliced(1);
    const qsizetype point = text.indexOf('.');
    if (point < 0) return isDecimal(text, 18);
    return isDecimal(text.first(point), 18) && isDecimal(text.sliced(point + 1), 9);
}

// The fields of a header that the grammar reads, the others having been checked.
struct Header {
    char type = 0;
    QByteArray name; ///< prefix and name, as libarchive joins them
    QByteArray link;
    long long size = 0;
};

// Reads a header that is not a zero block; why it is refused, or nothing.
std::optional<QString> readHeader(const Block& block, Header& header) {
    if (!checksumHolds(block)) return damaged;
    header.type = char(block[typeAt]);
    switch (header.type) {
    case '0':
    case '2':
    case '5':
    case 'x':
        break;
    case 'S':
        return sparse;
    default:
        return QStringLiteral("the archive holds an entry of a kind it cannot take");
    }
    const std::optional<long long> mode = octal(block, modeField);
    const std::optional<long long> size = octal(block, sizeField);
    const std::optional<QByteArray> name = text(block, nameField);
    const std::optional<QByteArray> link = text(block, linkField);
    const std::optional<QByteArray> prefix = text(block, prefixField);
    const auto noDevice = [&](Field field) { return allNul(block, field) || octal(block, field) == 0; };
    if (!std::equal(ustarMagic, ustarMagic + 8, block.begin() + magicAt) || !mode || *mode > 07777 ||
        !octal(block, uidField) || !octal(block, gidField) || !size || !octal(block, mtimeField) || !name ||
        name->isEmpty() || !link || !text(block, unameField) || !text(block, gnameField) ||
        !noDevice(devMajorField) || !noDevice(devMinorField) || !prefix || !allNul(block, unusedField))
        return malformedHeader;
    header.name = prefix->isEmpty() || prefix->endsWith('/') ? *prefix + *name : *prefix + '/' + *name;
    header.link = *link;
    header.size = *size;
    return std::nullopt;
}

// What a pax header says of the entry after it.
struct Extended {
    std::optional<QByteArray> path;
    std::optional<QByteArray> linkPath;
    std::optional<long long> size;
};

// Reads the records of a pax header's body; why they are refused, or nothing.
std::optional<QString> readPax(const QByteArray& body, Extended& extended) {
    QList<std::pair<QByteArray, QByteArray>> records;
    qsizetype at = 0;
    while (at < body.size()) {
        qsizetype digits = at;
        long long length = 0;
        while (digits < body.size() && body[digits] >= '0' && body[digits] <= '9' &&
               length <= maxPaxRecordBytes)
            length = length * 10 + (body[digits++] - '0');
        // "<length> <key>=<value>\n", its length without leading zeros, covering itself exactly.
        if (digits == at || body[at] == '0' || length > maxPaxRecordBytes || digits >= body.size() ||
            body[digits] != ' ' || length > body.size() - at || length < digits - at + 4 ||
            body[at + qsizetype(length) - 1] != '\n')
            return malformedExtended;
        const QByteArray record = body.mid(digits + 1, at + qsizetype(length) - 1 - (digits + 1));
        at += qsizetype(length);
        const qsizetype equals = record.indexOf('=');
        if (equals <= 0 || record.contains('\0')) return malformedExtended;
        const QByteArray key = record.left(equals);
        if (key.startsWith("GNU.sparse") || key == "SUN.holesdata") return sparse;
        for (const auto& [earlier, value] : records)
            if (earlier == key) return malformedExtended;
        records.append({key, record.mid(equals + 1)});
    }
    // Names are UTF-8 unless the header says they are bytes of no known encoding.
    const bool binary = std::any_of(records.begin(), records.end(),
                                    [](const auto& record) { return record.first == "hdrcharset"; });
    for (const auto& [key, value] : records) {
        if (key == "hdrcharset") {
            if (value != "BINARY") return malformedExtended;
        } else if (key == "path" || key == "linkpath" || key == "uname" || key == "gname") {
            if ((key.endsWith("path") && value.isEmpty()) || (!binary && !isUtf8(value)))
                return malformedExtended;
            if (key.endsWith("path") && !binary && !isComposed(value))
                return QStringLiteral("the archive holds a name not in composed form (NFC)");
            if (key == "path") extended.path = value;
            if (key == "linkpath") extended.linkPath = value;
        } else if (key == "size") {
            if (!isDecimal(value, 18))
                return QStringLiteral("the archive holds an extended header with a size it cannot take");
            extended.size = value.toLongLong();
        } else if (key == "uid" || key == "gid") {
            if (!isDecimal(value, 18)) return malformedExtended;
        } else if (key == "mtime" || key == "atime" || key == "ctime") {
            if (!isTime(value)) return malformedExtended;
        } else {
            return QStringLiteral("the archive holds an extended header field it cannot take");
        }
    }
    return std::nullopt;
}

// Checks what an entry header and the pax header before it say together, and reads the entry.
std::optional<QString> readEntry(const Header& header, const Extended& extended, Entry& entry) {
    entry.name = extended.path.value_or(header.name);
    entry.linkTarget = extended.linkPath.value_or(header.link);
    const bool namedAsFolder = entry.name.endsWith('/');
    switch (header.type) {
    case '0':
        entry.type = Entry::Type::file;
        entry.size = extended.size.value_or(header.size);
        if (!entry.linkTarget.isEmpty()) return malformedHeader;
        if (namedAsFolder) return QStringLiteral("the archive holds a file named as a folder");
        return std::nullopt;
    case '5':
    case '2':
        entry.type = header.type == '5' ? Entry::Type::folder : Entry::Type::link;
        if (header.size != 0 || extended.size)
            return QStringLiteral("the archive holds a link or folder that declares contents");
        if (header.type == '5' && (!namedAsFolder || !entry.linkTarget.isEmpty())) return malformedHeader;
        if (header.type == '2' && (namedAsFolder || entry.linkTarget.isEmpty())) return malformedHeader;
        return std::nullopt;
    default:
        return malformedHeader;
    }
}

// The folders the entries' names make, as the unpacker makes them: each name of a path but the last, and
// the last too for a folder. Each folder is one node under its parent, so the count and the memory grow with
// the folders made, however many entries name them.
class FolderCount {
public:
    explicit FolderCount(const Limits& limits) : m_limits(limits) {}

    // Why `entry`'s name or link target goes beyond the limits, or nothing.
    std::optional<QString> add(const Entry& entry) {
        if (entry.name.size() > m_limits.maxPathBytes || entry.linkTarget.size() > m_limits.maxPathBytes)
            return QStringLiteral("the archive holds a path longer than allowed");
        if (longestName(entry.linkTarget) > m_limits.maxNameBytes)
            return QStringLiteral("the archive holds a name longer than allowed");
        std::vector<QByteArrayView> names;
        for (qsizetype at = 0; at <= entry.name.size();) {
            qsizetype slash = entry.name.indexOf('/', at);
            if (slash < 0) slash = entry.name.size();
            const QByteArrayView name = QByteArrayView(entry.name).sliced(at, slash - at);
            if (name.size() > m_limits.maxNameBytes)
                return QStringLiteral("the archive holds a name longer than allowed");
            if (!name.isEmpty() && name != ".") names.push_back(name);
            at = slash + 1;
        }
        if (qsizetype(names.size()) > m_limits.maxDepth)
            return QStringLiteral("the archive holds a path deeper than allowed");
        const std::size_t folders =
            entry.type == Entry::Type::folder || names.empty() ? names.size() : names.size() - 1;
        quint32 parent = 0; // the staging folder
        for (std::size_t i = 0; i < folders; ++i) {
            QByteArray key(reinterpret_cast<const char*>(&parent), sizeof parent);
            key += names[i];
            auto node = m_nodes.constFind(key);
            if (node == m_nodes.cend()) {
                if ((long long)(m_nodes.size()) >= m_limits.maxFolders)
                    return QStringLiteral("the archive makes more folders than allowed");
                node = m_nodes.insert(key, quint32(m_nodes.size() + 1));
            }
            parent = node.value();
        }
        return std::nullopt;
    }

private:
    static qsizetype longestName(const QByteArray& path) {
        qsizetype longest = 0;
        for (const QByteArray& name : path.split('/'))
            longest = std::max(longest, name.size());
        return longest;
    }

    const Limits& m_limits;
    QHash<QByteArray, quint32> m_nodes; ///< parent's node and name -> node
};

} // namespace

QString check(const std::function<long long(char*, std::size_t)>& read, const Limits& limits,
              std::vector<Entry>* entries) {
    Input input(read);
    FolderCount folders(limits);
    long long entryCount = 0;
    long long bodies = 0;
    // What the extended header before the next entry said.
    int metadata = 0;
    Extended extended;
    Block block{};
    for (;;) {
        const long long got = input.fill(reinterpret_cast<char*>(block.data()), blockBytes);
        if (got != blockBytes) return damaged;
        if (isZero(block)) {
            // An extended header needs its entry; the end marker's second block follows, and at most the
            // rest of the record it ends in (a writer pads its output to whole records of 20 blocks): 20
            // blocks at most after this one, and a byte more is data after the end.
            if (metadata > 0) return damaged;
            std::array<char, blocksPerRecord * blockBytes + 1> rest{};
            const long long tail = input.fill(rest.data(), rest.size());
            if (tail < 0) return damaged;
            if (tail == (long long)(rest.size()) ||
                std::any_of(rest.begin(), rest.begin() + tail, [](char c) { return c != 0; }))
                return QStringLiteral("the archive holds data after its end");
            if (tail < blockBytes || tail % blockBytes != 0) return damaged;
            return {};
        }
        Header header;
        if (std::optional<QString> why = readHeader(block, header)) return *why;

        if (header.type == 'x') {
            if (metadata > 0) return QStringLiteral("the archive holds two extended headers for one entry");
            if (++metadata > limits.maxMetadataPerEntry || header.size > limits.maxMetadataBytes)
                return QStringLiteral("the archive holds extended headers larger than allowed");
            if (header.size == 0 || !header.link.isEmpty()) return malformedExtended;
            bodies += header.size;
            if (bodies > limits.maxBodyBytes) return tooMuch;
            QByteArray body(qsizetype(header.size), Qt::Uninitialized);
            if (input.fill(body.data(), std::size_t(header.size)) != header.size) return damaged;
            switch (input.skip(padding(header.size), true)) {
            case Input::Skipped::short_:
                return damaged;
            case Input::Skipped::notZero:
                return malformedExtended;
            case Input::Skipped::ok:
                break;
            }
            if (std::optional<QString> why = readPax(body, extended)) return *why;
            continue;
        }

        Entry entry;
        if (std::optional<QString> why = readEntry(header, extended, entry)) return *why;
        if (++entryCount > limits.maxEntries) return QStringLiteral("the archive has too many entries");
        if (std::optional<QString> why = folders.add(entry)) return *why;
        bodies += entry.size;
        if (bodies > limits.maxBodyBytes) return tooMuch;
        entry.offset = input.offset();
        if (input.skip(entry.size, false) != Input::Skipped::ok) return damaged;
        switch (input.skip(padding(entry.size), true)) {
        case Input::Skipped::short_:
            return damaged;
        case Input::Skipped::notZero:
            return QStringLiteral("the archive holds a file whose padding is not empty");
        case Input::Skipped::ok:
            break;
        }
        if (entries) entries->push_back(std::move(entry));
        metadata = 0;
        extended = {};
    }
}

} // namespace hv::TarPrecheck
