#include "services/TarPrecheck.h"

#include "fakes/TarAgreement.h"
#include "fakes/UpdateFixture.h"

#include <QByteArray>
#include <QList>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <random>

using hvtest::ArchiveEntry;
using hvtest::compareTarReadings;
using hvtest::paxHeader;
using hvtest::tarBody;
using hvtest::tarEnd;
using hvtest::tarHeader;

namespace {

using Random = std::mt19937_64;

int below(Random& random, int n) {
    return int(random() % unsigned(n));
}

bool chance(Random& random, double p) {
    return std::uniform_real_distribution<double>(0, 1)(random) < p;
}

template <typename T>
const T& pick(Random& random, std::initializer_list<T> items) {
    return items.begin()[below(random, int(items.size()))];
}

QByteArray randomBytes(Random& random, int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

// The header's checksum, as writers spell it: "%06o\0 ", "%07o\0" or "%06o \0".
void setChecksum(QByteArray& block, qsizetype at, Random& random) {
    std::fill(block.begin() + at + 148, block.begin() + at + 156, ' ');
    unsigned sum = 0;
    for (qsizetype i = at; i < at + 512; ++i)
        sum += static_cast<unsigned char>(block[i]);
    const int form = below(random, 3);
    const QByteArray digits = QByteArray::number(sum, 8).rightJustified(form == 1 ? 7 : 6, '0');
    std::copy(digits.begin(), digits.end(), block.begin() + at + 148);
    block[at + 148 + digits.size()] = form == 2 ? ' ' : '\0';
    block[at + 155] = form == 0 ? ' ' : '\0';
}

// A numeric field of `width` bytes in one of the spellings writers use.
void putNumber(QByteArray& block, int at, int width, long long value, Random& random) {
    const QByteArray octal = QByteArray::number(value, 8);
    int digits = 0;
    QByteArray end;
    switch (below(random, 4)) {
    case 0: // "0000644\0"
        digits = width - 1, end = QByteArray(1, '\0');
        break;
    case 1: // "000644 \0"
        digits = width - 2, end = QByteArray(" \0", 2);
        break;
    case 2: // "00000000644" filling the field
        digits = width;
        break;
    default: // "644" and NULs
        digits = int(octal.size()), end = QByteArray(width - int(octal.size()), '\0');
        break;
    }
    if (octal.size() > digits)
        digits = int(octal.size()), end = QByteArray(std::max(0, width - digits), '\0');
    const QByteArray field = (octal.rightJustified(digits, '0') + end).left(width);
    std::copy(field.begin(), field.end(), block.begin() + at);
}

QByteArray randomName(Random& random, bool long_, bool unicode) {
    static const char* const pieces[] = {"bin", "lib", "share", "x", "Halvenmoor", "a.b", "v-1_2", ".hidden"};
    QByteArray name;
    const int parts = 1 + below(random, 4);
    for (int i = 0; i < parts; ++i) {
        if (i > 0) name += '/';
        name += pieces[below(random, 8)];
        if (long_) name += QByteArray(20 + below(random, 60), char('a' + below(random, 26)));
        if (unicode && chance(random, 0.5))
            name += pick<QByteArray>(random, {"é", "ü", "日本", "\xf0\x9f\x98\x80"});
    }
    return name;
}

// A package of random members built from the grammar's pieces, in random spellings, or by libarchive's own
// writer; `spoil` may then break it in ways the grammar names or not.
class PackageMaker {
public:
    explicit PackageMaker(Random& random) : m_random(random) {}

    // The header offsets of the last package made.
    [[nodiscard]] const QList<qsizetype>& headers() const { return m_headers; }

    QByteArray make(bool spoilMembers) {
        m_headers.clear();
        m_spoil = spoilMembers;
        if (!spoilMembers && chance(m_random, 0.3)) return byTheWriter();
        QByteArray out;
        if (chance(m_random, 0.2)) member(out, "./", '5', {}, {});
        const int count = below(m_random, 6);
        for (int i = 0; i < count; ++i) {
            const bool unicode = chance(m_random, 0.2);
            QByteArray name = randomName(m_random, chance(m_random, 0.2), unicode);
            switch (below(m_random, 3)) {
            case 0:
                member(out, name + '/', '5', {}, {});
                break;
            case 1:
                member(out, name, '2', randomName(m_random, chance(m_random, 0.1), unicode), {});
                break;
            default:
                member(out, name, '0', {}, content());
                break;
            }
        }
        if (spoilMembers && chance(m_random, 0.05)) out += pax({{"path", "bin/x"}}); // no entry after it
        out += tarEnd() + QByteArray(512 * below(m_random, 20), '\0'); // padded to a record, or not
        return out;
    }

private:
    QByteArray byTheWriter() {
        QList<ArchiveEntry> entries;
        const int count = 1 + below(m_random, 5);
        for (int i = 0; i < count; ++i) {
            const QByteArray name = randomName(m_random, chance(m_random, 0.3), chance(m_random, 0.3));
            switch (below(m_random, 3)) {
            case 0:
                entries.append({name, ArchiveEntry::Type::folder, {}, {}, 0755});
                break;
            case 1:
                entries.append(
                    {name, ArchiveEntry::Type::link, {}, randomName(m_random, chance(m_random, 0.3), true)});
                break;
            default:
                entries.append(
                    {name, ArchiveEntry::Type::file, content(), {}, pick(m_random, {0644, 0755, 04755})});
                break;
            }
        }
        return hvtest::makeTar(entries);
    }

    // A file's content; often a tar member itself, so that a reader that takes it for headers reads more.
    QByteArray content() {
        if (chance(m_random, 0.3)) return tarHeader("bin/hidden", '0', 6) + tarBody("hidden");
        return randomBytes(m_random, pick(m_random, {0, 1, 100, 511, 512, 513, 1500}));
    }

    bool spoil(double p) { return m_spoil && chance(m_random, p); }

    // A pax header with these records, its lengths right unless spoiled.
    QByteArray pax(const QList<std::pair<QByteArray, QByteArray>>& records) {
        QByteArray body;
        for (const auto& [key, value] : records) {
            const QByteArray rest = " " + key + "=" + value + "\n";
            qsizetype length = rest.size() + 1;
            while (QByteArray::number(length).size() + rest.size() != length)
                ++length;
            QByteArray digits = QByteArray::number(length);
            if (spoil(0.02)) digits = QByteArray::number(length + pick(m_random, {-1, 1}));
            if (spoil(0.02)) digits = "0" + QByteArray::number(length + 1);
            body += digits + rest;
        }
        QByteArray out = block("PaxHeader/x", {}, 'x', body.size(), {});
        return out + tarBody(body);
    }

    // One header block of the grammar in a random spelling (spoiled, it may leave the grammar).
    QByteArray block(const QByteArray& name, const QByteArray& prefix, char type, long long size,
                     const QByteArray& link) {
        QByteArray b(512, '\0');
        std::copy(name.begin(), name.begin() + std::min<qsizetype>(name.size(), 100), b.begin());
        putNumber(b, 100, 8, pick(m_random, {0644, 0755, 0600, 07777, 0}), m_random);
        putNumber(b, 108, 8, pick(m_random, {0, 1000, 262143}), m_random);
        putNumber(b, 116, 8, pick(m_random, {0, 1000}), m_random);
        putNumber(b, 124, 12, size, m_random);
        putNumber(b, 136, 12, pick(m_random, {0LL, 1767225000LL, 077777777777LL}), m_random);
        b[156] = type;
        std::copy(link.begin(), link.begin() + std::min<qsizetype>(link.size(), 100), b.begin() + 157);
        const QByteArray magic("ustar\0"
                               "00",
                               8);
        std::copy(magic.begin(), magic.end(), b.begin() + 257);
        if (chance(m_random, 0.5)) {
            const QByteArray user = pick<QByteArray>(m_random, {"root", "builder", "a"});
            std::copy(user.begin(), user.end(), b.begin() + 265);
            std::copy(user.begin(), user.end(), b.begin() + 297);
        }
        if (chance(m_random, 0.5)) {
            const QByteArray device =
                chance(m_random, 0.5) ? QByteArray("000000 \0", 8) : QByteArray("0000000\0", 8);
            std::copy(device.begin(), device.end(), b.begin() + 329);
            std::copy(device.begin(), device.end(), b.begin() + 337);
        }
        std::copy(prefix.begin(), prefix.begin() + std::min<qsizetype>(prefix.size(), 155), b.begin() + 345);
        spoilBlock(b);
        setChecksum(b, 0, m_random);
        return b;
    }

    // Breaks a header block in one of the ways readers tell apart.
    void spoilBlock(QByteArray& b) {
        if (spoil(0.08))
            b[156] = pick<char>(m_random, {'7', '\0', 'D', 'S', '1', '3', 'g', 'L', 'K', 'V', 'M', 'N', 'A',
                                           'X', 'x', '5', '0', '2', char(m_random())});
        if (spoil(0.06)) { // an old GNU header (no prefix: its bytes are GNU fields), at times its sparse
                           // slots set
            const QByteArray magic("ustar  \0", 8);
            std::copy(magic.begin(), magic.end(), b.begin() + 257);
            if (chance(m_random, b[345] != '\0' ? 0.2 : 0.5)) {
                std::fill(b.begin() + 345, b.end(), '\0');
                const int records = 1 + below(m_random, 4);
                for (int i = 0; i < records; ++i) {
                    putNumber(b, 386 + 24 * i, 12, chance(m_random, 0.5) ? 0 : 512 * i, m_random);
                    putNumber(b, 398 + 24 * i, 12, chance(m_random, 0.5) ? 0 : 512, m_random);
                }
                if (chance(m_random, 0.3)) putNumber(b, 483, 12, 4096, m_random);
            }
        }
        if (spoil(0.02))
            b[386 + below(m_random, 126)] = char(1 + below(m_random, 255)); // GNU slots, or padding
        if (spoil(0.02)) b[below(m_random, 512)] ^= char(1 << below(m_random, 8));
        if (spoil(0.02)) { // a number field in base 256, or after blanks
            const int field = pick(m_random, {100, 108, 116, 124, 136});
            if (chance(m_random, 0.5)) {
                std::fill(b.begin() + field, b.begin() + field + 8, '\0');
                b[field] = char(0x80);
                b[field + 7] = char(1 + below(m_random, 255));
            } else {
                b[field] = ' ';
            }
        }
    }

    void member(QByteArray& out, QByteArray name, char type, QByteArray link, QByteArray body) {
        QList<std::pair<QByteArray, QByteArray>> records;
        // A name the header cannot hold goes into the pax header, as a prefix split or, at times, anyway.
        QByteArray headerName = name;
        QByteArray prefix;
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return uchar(c) < 0x80; });
        const qsizetype split = name.lastIndexOf('/', name.endsWith('/') ? name.size() - 2 : name.size() - 1);
        if (spoil(0.02))
            name += pick<QByteArray>(m_random, {"/", "\0x", "/\0x"}); // named as a folder, or a NUL
        if (name.size() > 100 && ascii && split > 0 && split <= 155 && name.size() - split - 1 <= 100 &&
            chance(m_random, 0.7)) {
            prefix = name.left(split);
            headerName = name.mid(split + 1);
        } else if (name.size() > 100 || !ascii || chance(m_random, 0.1)) {
            const bool binary = !ascii && chance(m_random, 0.3);
            if (binary) records.append({QByteArray("hdrcharset"), QByteArray("BINARY")});
            records.append({"path", name});
            headerName = name.right(99);
        }
        if (type == '2' && (link.size() > 100 || chance(m_random, 0.1))) records.append({"linkpath", link});
        // A pax size, which the header's own need not repeat.
        const bool paxSize = type == '0' && chance(m_random, 0.1);
        if (paxSize) records.append({"size", QByteArray::number(body.size())});
        if (chance(m_random, 0.1)) {
            records.append(
                {"mtime", pick<QByteArray>(m_random, {"1767225000.5", "-1", "0.000000001", "12"})});
            records.append({QByteArray("uid"), QByteArray("4294967294")});
            records.append({QByteArray("uname"), QByteArray("bü ilder")});
        }
        if (spoil(0.08)) // a key no package holds, or one where it does not belong
            records.append(pick<std::pair<QByteArray, QByteArray>>(
                m_random, {{"GNU.sparse.map", "0,0"},
                           {"GNU.sparse.size", "99999"},
                           {"GNU.sparse.realsize", "99999"},
                           {"SCHILY.realsize", "99999"},
                           {"SUN.holesdata", "0 0"},
                           {"LIBARCHIVE.xattr.user.x", "eA=="},
                           {"hdrcharset", "ISO-IR 10646 2000 UTF-8"},
                           {"comment", "x"},
                           {"size", "0"},
                           {"size", "+5"},
                           {"size", QByteArray::number(body.size() + 512)},
                           {"linkpath", "elsewhere"},
                           {"path", ""},
                           {"path", name + "/"},
                           {"path", "bin/d/" + QByteArray(1, '\0') + "x"},
                           {"uname", QByteArray("a\0b", 3)},
                           {"mtime", "1e9"}}));
        if (spoil(0.02) && !records.isEmpty()) records.append(records.first()); // a key twice
        for (auto& [key, value] : records)                                      // a NUL within a name
            if (key.endsWith("path") && spoil(0.05))
                value.insert(below(m_random, int(value.size()) + 1), '\0');
        const bool declared = type != '0' && spoil(0.05); // a folder or link with a body
        if (declared) body = randomBytes(m_random, 1 + below(m_random, 600));
        if (!records.isEmpty()) {
            placeHeader(out);
            out += pax(records);
            if (spoil(0.02)) {
                placeHeader(out);
                out += pax({{"path", "bin/other"}});
            }
        }
        placeHeader(out);
        const long long headerSize =
            paxSize ? pick<long long>(m_random, {0, body.size(), 077777777777}) : body.size();
        out += block(headerName, prefix, type, type == '0' || declared ? headerSize : 0, link.left(100));
        QByteArray padded = tarBody(body);
        if (spoil(0.02) && padded.size() > body.size()) padded[padded.size() - 1] = 'x';
        out += padded;
    }

    // Notes where the next header goes, for mutations.
    void placeHeader(const QByteArray& out) { m_headers.append(out.size()); }

    Random& m_random;
    bool m_spoil = false;
    QList<qsizetype> m_headers;
};

// Changes a package's bytes after it is made: a header's bytes (its checksum set again, mostly), the end,
// or a byte anywhere.
void mutate(QByteArray& package, const QList<qsizetype>& headers, Random& random) {
    const int changes = 1 + below(random, 3);
    for (int i = 0; i < changes; ++i) {
        QList<qsizetype> blocks;
        for (qsizetype at : headers)
            if (at >= 0 && at + 512 <= package.size()) blocks.append(at);
        switch (below(random, 6)) {
        case 0:
        case 1:
        case 2: {
            if (blocks.isEmpty()) break;
            const qsizetype at = blocks[below(random, int(blocks.size()))];
            const int offset = below(random, 512);
            package[at + offset] = chance(random, 0.5) ? char(random()) : char(package[at + offset] ^ 1);
            if (chance(random, 0.85)) setChecksum(package, at, random);
            break;
        }
        case 3:
            package.truncate(below(random, int(package.size()) + 1));
            break;
        case 4:
            package += chance(random, 0.5) ? randomBytes(random, 1 + below(random, 1024))
                                           : tarHeader("bin/after", '0', 3) + tarBody("end") + tarEnd();
            break;
        default:
            if (!package.isEmpty()) package[below(random, int(package.size()))] = char(random());
            break;
        }
    }
}

int environmentNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

} // namespace

// The precheck's one rule: whatever it lets through, libarchive (set up as the unpacker sets it up) reads as
// the same entries, names, types, link targets and bodies. Random packages of the grammar's pieces, in every
// spelling writers use, are accepted; spoiled and mutated ones may be refused, but never read otherwise.
// HV_TAR_ROUNDS and HV_TAR_SEED run more rounds or one round again.
TEST(TarPrecheck, WhatItAcceptsLibarchiveReadsAlike) {
    const int rounds = environmentNumber("HV_TAR_ROUNDS", 10000);
    const int firstSeed = environmentNumber("HV_TAR_SEED", 1);
    const bool oneSeed = std::getenv("HV_TAR_SEED") && std::getenv("HV_TAR_ROUNDS") == nullptr;
    int accepted = 0;
    int acceptedChanged = 0;
    int failures = 0;
    for (int round = 0; round < (oneSeed ? 1 : rounds) && failures < 5; ++round) {
        const int seed = firstSeed + round;
        Random random{std::uint64_t(seed)};
        PackageMaker maker(random);
        const int kind = below(random, 4); // as made, spoiled while made, mutated, both
        QByteArray package = maker.make(kind == 1 || kind == 3);
        if (kind >= 2) mutate(package, maker.headers(), random);
        if (chance(random, 0.1)) package = hvtest::gzip(package);
        const hvtest::TarAgreement result = compareTarReadings(package, hvtest::updateLimits());
        if (kind == 0 && !result.refusal.isEmpty()) {
            ++failures;
            ADD_FAILURE() << "seed " << seed
                          << ": a package of the grammar refused: " << result.refusal.toStdString();
        }
        if (result.disagreement) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << ": accepted, and " << *result.disagreement;
        }
        if (result.refusal.isEmpty()) {
            ++accepted;
            if (kind != 0) ++acceptedChanged;
        }
    }
    // Rounds that test the rule at all: a generator that only made refused packages would prove nothing.
    EXPECT_GT(accepted, rounds / 4);
    EXPECT_GT(acceptedChanged, rounds / 50);
}

namespace {

// The program, then `more`, then the end.
QByteArray package(const QByteArray& more) {
    return tarHeader("bin/Halvenmoor", '0', 8) + tarBody("#!binary") + more + tarEnd();
}

// A file whose body is a whole member: whoever reads past the body's start as headers finds a hidden file.
QByteArray hiding(const QByteArray& header) {
    return header + tarBody(tarHeader("bin/hidden", '0', 6) + tarBody("hidden"));
}

} // namespace

// Headers libarchive reads otherwise than a plain reading of their fields: each was let through before, and
// libarchive then built a sparse map from an old GNU header of any type, or cut a pax path at a NUL.
TEST(TarPrecheck, RefusesWhatLibarchiveWouldReadOtherwise) {
    struct Case {
        const char* name;
        QByteArray package;
        const char* refusal;
    };
    const qint64 body = 1024; // the hidden member
    const Case cases[] = {
        {"type 0, GNU sparse slots", package(hiding(tarHeader("bin/a", '0', body, true, 1))),
         "malformed header"},
        {"type 7, GNU sparse slots", package(hiding(tarHeader("bin/a", '7', body, true, 1))), "kind"},
        {"type D, GNU sparse slots", package(hiding(tarHeader("bin/a", 'D', body, true, 1))), "kind"},
        {"type NUL, GNU sparse slots", package(hiding(tarHeader("bin/a", '\0', body, true, 1))), "kind"},
        {"type 0, GNU sparse slots and an extension",
         package(hiding(tarHeader("bin/a", '0', body, true, 2, true))), "malformed header"},
        {"a NUL in a pax path",
         package(paxHeader({{"path", QByteArray("bin/d/\0x", 8)}}) + hiding(tarHeader("bin/d", '0', body))),
         "malformed extended header"},
        {"a NUL in a pax link path",
         package(paxHeader({{"linkpath", QByteArray("bin\0/x", 6)}}) + tarHeader("bin/l", '2', 0)),
         "malformed extended header"},
        {"a GNU sparse pax key",
         package(paxHeader({{"GNU.sparse.map", "0,0"}}) + hiding(tarHeader("bin/s", '0', body))), "sparse"},
        {"a pax key no package holds",
         package(paxHeader({{"SCHILY.realsize", "5"}}) + hiding(tarHeader("bin/s", '0', body))), "field"},
        {"a file named as a folder", package(hiding(tarHeader("bin/f/", '0', body))), "named as a folder"},
        {"a folder that declares contents", package(hiding(tarHeader("bin/f/", '5', body))),
         "declares contents"},
        {"no end marker", tarHeader("bin/Halvenmoor", '0', 8) + tarBody("#!binary"), "damaged"},
        {"another archive after the end", package({}) + package({}), "after its end"},
        {"zeros beyond a record's padding", package({}) + QByteArray(512 * 20, '\0'), "after its end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const hvtest::TarAgreement result = compareTarReadings(c.package, hvtest::updateLimits());
        EXPECT_FALSE(result.disagreement) << *result.disagreement;
        EXPECT_TRUE(result.refusal.contains(QLatin1String(c.refusal))) << result.refusal.toStdString();
    }
}
