#include "services/TarPrecheck.h"
#include "services/UpdatePackage.h"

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

// A relative path of the pieces below, at times with long names, names in other scripts (composed, and
// combining marks with no composed form) or many names deep, within the updater's limits; with `beyond`, one
// past a limit or not composed (NFC), which the precheck refuses.
QByteArray randomName(Random& random, bool long_, bool unicode, bool beyond = false) {
    using namespace hv::UpdatePackage;
    static const char* const pieces[] = {"bin", "lib", "share", "x", "Halvenmoor", "a.b", "v-1_2", ".hidden"};
    const int parts = chance(random, 0.1) ? 1 + below(random, maxDepth) : 1 + below(random, 4);
    QByteArray name;
    for (int i = 0; i < parts; ++i) {
        QByteArray part = pieces[below(random, 8)];
        if (unicode && chance(random, 0.5))
            part +=
                pick<QByteArray>(random, {"é", "ü", "日本", "\xf0\x9f\x98\x80", "q\xcc\x83", "\xea\xb0\x80"});
        if (long_) // at times as long as a name may be
            part += chance(random, 0.1) ? QByteArray(maxNameBytes - int(part.size()), 'n')
                                        : QByteArray(20 + below(random, 60), char('a' + below(random, 26)));
        if (i > 0 && name.size() + 1 + part.size() > maxPathBytes - 1) break; // a folder's "/" follows
        name += (i > 0 ? "/" : "") + part;
    }
    if (!beyond) return name;
    switch (below(random, 6)) {
    case 0:
        return name + QByteArray("/d").repeated(maxDepth + below(random, 3));
    case 1:
        return name + '/' + QByteArray(maxNameBytes + 1 + below(random, 3), 'n');
    case 2:
        return name + ('/' + QByteArray(200, 'p')).repeated(maxPathBytes / 200 + 1);
    case 3:
        return name + "/cafe\xcc\x81"; // e and a combining acute: "é" composed
    case 4:
        return name + "/\xe1\x84\x80\xe1\x85\xa1"; // Hangul jamo that compose to one syllable
    default:
        return name + "/\xe2\x84\xab"; // the Angstrom sign, which composes to "Å"
    }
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
            QByteArray name = randomName(m_random, chance(m_random, 0.2), unicode, spoil(0.05));
            switch (below(m_random, 3)) {
            case 0:
                member(out, name + '/', '5', {}, {});
                break;
            case 1:
                member(out, name, '2', randomName(m_random, chance(m_random, 0.1), unicode, spoil(0.03)), {});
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

namespace {

// Folder entries "<i>/a/a/.../" that make `folders` folders in all, `depth` names deep each.
QByteArray folderTrees(int folders, int depth) {
    QByteArray out;
    for (int made = 0, tree = 0; made < folders; ++tree) {
        const int names = std::min(depth, folders - made);
        out += tarHeader(QByteArray::number(tree) + QByteArray("/a").repeated(names - 1) + '/', '5', 0);
        made += names;
    }
    return out;
}

} // namespace

// The names of a package may go as deep and as long, and make as many folders, as the updater allows, and
// not a step further: a few bytes of extended header once asked for a million folders. Names libarchive
// would compose are refused, so that the name checked is the name written.
TEST(TarPrecheck, HoldsNamesToTheUpdatersLimits) {
    using namespace hv::UpdatePackage;
    const QByteArray longest(maxNameBytes, 'n');
    // maxPathBytes in all, of names as long as they may be.
    QByteArray longPath = "x/" + (longest + '/').repeated(maxPathBytes / (maxNameBytes + 1) - 1);
    longPath += QByteArray(maxPathBytes - longPath.size(), 'p');
    // The program's folder ("bin") is one.
    const int allowed = int(maxFolders) - 1;
    const auto file = [](const QByteArray& name) {
        return paxHeader({{"path", name}}) + tarHeader("bin/x", '0', 0);
    };
    struct Case {
        const char* name;
        QByteArray package;
        const char* refusal; ///< nullptr: accepted
    };
    const Case cases[] = {
        {"as deep as allowed", package(tarHeader(QByteArray("d/").repeated(maxDepth), '5', 0)), nullptr},
        {"deeper", package(tarHeader(QByteArray("d/").repeated(maxDepth + 1), '5', 0)), "deeper"},
        {"empty and \".\" names do not count",
         package(file(QByteArray("d//./").repeated(maxDepth - 1) + "f")), nullptr},
        {"a folder bomb",
         package(paxHeader({{"path", QByteArray("a/").repeated(499'000)}}) + tarHeader("a/", '5', 0)),
         "path longer"},
        {"a name as long as allowed", package(file("share/" + longest)), nullptr},
        {"a longer name", package(file("share/" + longest + 'n')), "name longer"},
        {"a path as long as allowed", package(file(longPath)), nullptr},
        {"a longer path", package(file(longPath + 'p')), "path longer"},
        {"a longer link target",
         package(paxHeader({{"linkpath", QByteArray("t/").repeated(maxPathBytes / 2) + 't'}}) +
                 tarHeader("bin/l", '2', 0)),
         "path longer"},
        {"a longer name in a link target",
         package(paxHeader({{"linkpath", longest + 't'}}) + tarHeader("bin/l", '2', 0)), "name longer"},
        {"as many folders as allowed", package(folderTrees(allowed, maxDepth)), nullptr},
        {"a folder more", package(folderTrees(allowed + 1, maxDepth)), "more folders"},
        {"a folder more, above a file", package(folderTrees(allowed, maxDepth) + file("new/f")),
         "more folders"},
        {"folders named again count once",
         package(folderTrees(allowed, maxDepth) + folderTrees(allowed, maxDepth) + file("bin/f")), nullptr},
        {"a composed name", package(file("bin/caf\xc3\xa9")), nullptr},
        {"a decomposed name", package(file("bin/cafe\xcc\x81")), "composed"},
        {"a decomposed link target",
         package(paxHeader({{"linkpath", "cafe\xcc\x81"}}) + tarHeader("bin/l", '2', 0)), "composed"},
        {"a decomposed name of bytes",
         package(paxHeader({{"hdrcharset", "BINARY"}, {"path", "bin/cafe\xcc\x81"}}) +
                 tarHeader("bin/x", '0', 0)),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const hvtest::TarAgreement result = compareTarReadings(c.package, hvtest::updateLimits());
        EXPECT_FALSE(result.disagreement) << *result.disagreement;
        if (c.refusal)
            EXPECT_TRUE(result.refusal.contains(QLatin1String(c.refusal))) << result.refusal.toStdString();
        else
            EXPECT_TRUE(result.refusal.isEmpty()) << result.refusal.toStdString();
    }
}
