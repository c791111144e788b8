#include "services/UpdatePackage.h"
#include "fakes/PipeWaker.h"
#include "fakes/UpdateFixture.h"
#include "services/MinisignSignature.h"
#include "services/UpdateFeed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <clocale>
#include <fstream>
#include <gtest/gtest.h>
#include <lzma.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

using namespace hv;
using hvtest::ArchiveEntry;
using Type = ArchiveEntry::Type;

namespace {

bool extractInto(const QTemporaryDir& dir, const QByteArray& archive, QString* problem) {
    const QString archivePath = dir.filePath(QStringLiteral("update.tar.gz"));
    QFile file(archivePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size()) return false;
    file.close();
    QDir(dir.path()).mkdir(QStringLiteral("staging"));
    return UpdatePackage::extract(archivePath, dir.filePath(QStringLiteral("staging")), problem);
}

// `tar` as xz with the dictionary its header declares set to `dictionaryCode` (an LZMA2 property byte: 37 is
// 1.5 GiB), whatever the encoder used. The decoder takes that much before a byte comes out.
QByteArray xz(const QByteArray& tar, std::optional<uint8_t> dictionaryCode = std::nullopt) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 1);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    QByteArray out(int(lzma_stream_buffer_bound(size_t(tar.size()))), '\0');
    size_t size = 0;
    if (lzma_stream_buffer_encode(const_cast<lzma_filter*>(filters), LZMA_CHECK_CRC32, nullptr,
                                  reinterpret_cast<const uint8_t*>(tar.constData()), size_t(tar.size()),
                                  reinterpret_cast<uint8_t*>(out.data()), &size,
                                  size_t(out.size())) != LZMA_OK)
        return {};
    out.resize(qsizetype(size));
    if (dictionaryCode) {
        // The block header follows the 12-byte stream header: its size, its flags, the sizes the flags
        // announce, then the filter (id 0x21, one byte of properties) and a CRC32 over all before it.
        auto* header = reinterpret_cast<uint8_t*>(out.data()) + 12;
        const size_t headerSize = (size_t(header[0]) + 1) * 4;
        size_t at = 2;
        for (const uint8_t present : {uint8_t(0x40), uint8_t(0x80)})
            if (header[1] & present)
                while (header[at++] & 0x80) {
                }
        if (header[at] != 0x21 || header[at + 1] != 0x01) return {};
        header[at + 2] = *dictionaryCode;
        const uint32_t crc = lzma_crc32(header, headerSize - 4, 0);
        for (int i = 0; i < 4; ++i)
            header[headerSize - 4 + size_t(i)] = uint8_t(crc >> (8 * i));
    }
    return out;
}

// `tar` as one zstd frame whose header asks for a window of 2^`windowLog` bytes, the tar in raw blocks.
QByteArray zstdWithWindow(const QByteArray& tar, int windowLog) {
    QByteArray out("\x28\xB5\x2F\xFD", 4);
    out += char(0x00);                  // no content size, no checksum, no dictionary
    out += char((windowLog - 10) << 3); // the window's exponent
    constexpr qsizetype blockMost = 128 * 1024;
    for (qsizetype at = 0; at < tar.size(); at += blockMost) {
        const qsizetype length = std::min(blockMost, tar.size() - at);
        const uint32_t header = uint32_t(at + length >= tar.size() ? 1 : 0) | uint32_t(length) << 3;
        for (int i = 0; i < 3; ++i)
            out += char(header >> (8 * i));
        out += tar.mid(at, length);
    }
    return out;
}

QByteArray zstd(const QByteArray& tar) {
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(tar.size()))), '\0');
    const size_t size =
        ZSTD_compress(out.data(), size_t(out.size()), tar.constData(), size_t(tar.size()), 19);
    out.resize(ZSTD_isError(size) ? 0 : qsizetype(size));
    return out;
}

struct SizeCase {
    const char* name;
    QByteArray archive;
    const char* refusal; ///< nullptr: unpacks
};

// Archives whose headers ask for more memory or disk than an update may take, beside ones that may.
QList<SizeCase> sizeCases() {
    const QByteArray tar = hvtest::makeTar({{"bin/Halvenmoor", Type::file, "program", {}, 0755}});
    return {
        {"xz", xz(tar), nullptr},
        {"zstd", zstd(tar), nullptr},
        {"zstd, 128 MiB window", zstdWithWindow(tar, 27), nullptr},
        {"xz, 1.5 GiB dictionary", xz(tar, 37), "memory"},
        {"zstd, 2 GiB window", zstdWithWindow(tar, 31), "memory"},
        // Refused as sparse files, which no package needs, before their length is looked at.
        {"sparse 10 GiB file",
         hvtest::makeTar({{"bin/Halvenmoor", Type::file, "program", {}, 0755},
                          {"share/hole", Type::file, "data", {}, 0644, 10LL << 30}}),
         "sparse"},
        {"sparse 10 GiB file, xz",
         xz(hvtest::makeTar({{"share/hole", Type::file, "data", {}, 0644, 10LL << 30}})), "sparse"},
    };
}

} // namespace

// A small archive must not make the unpacker take gigabytes of memory or of disk: its header is refused.
TEST(UpdatePackage, RefusesArchivesThatAskForTooMuchMemoryOrSpace) {
    for (const SizeCase& c : sizeCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.archive.isEmpty());
        ASSERT_LT(c.archive.size(), 64 * 1024);
        QTemporaryDir dir;
        QString problem;
        const bool unpacked = extractInto(dir, c.archive, &problem);
        EXPECT_EQ(unpacked, c.refusal == nullptr) << problem.toStdString();
        if (c.refusal) {
            EXPECT_TRUE(problem.contains(QString::fromLatin1(c.refusal))) << problem.toStdString();
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("staging/share/hole"))));
        } else {
            QFile program(dir.filePath(QStringLiteral("staging/bin/Halvenmoor")));
            EXPECT_TRUE(program.open(QIODevice::ReadOnly) && program.readAll() == "program");
        }
    }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit and a sanitizer's shadow memory do not mix";
#endif
    // The refusals come at once and before the memory is taken: in a child that may take 256 MiB more.
    const pid_t child = ::fork();
    if (child == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlimit limit{rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (256u << 20), RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &limit);
        int failures = 0;
        for (const SizeCase& c : sizeCases()) {
            if (!c.refusal) continue;
            QTemporaryDir dir;
            QString problem;
            const auto start = std::chrono::steady_clock::now();
            const bool unpacked = extractInto(dir, c.archive, &problem);
            const bool fast = std::chrono::steady_clock::now() - start < std::chrono::seconds(2);
            if ((unpacked || !problem.contains(QString::fromLatin1(c.refusal)) || !fast)) ++failures;
        }
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "refusals that failed, came late or took the memory";
}

// Every header is read before anything is written and before libarchive parses one: an archive refused for
// a sparse map, a body over the cap, too many entries, a path too deep or too long (a folder bomb), a name
// libarchive would write otherwise or a header of another kind than a package's leaves the folder empty,
// though the program comes first in it.
TEST(UpdatePackage, RefusesBeforeWritingAnything) {
    using hvtest::tarBody;
    using hvtest::tarHeader;
    const QByteArray program = tarHeader("bin/Halvenmoor", '0', 7) + tarBody("program");
    const QByteArray folder = tarHeader("share/", '5', 0);
    const std::pair<const char*, QByteArray> cases[] = {
        {"sparse",
         program + tarHeader("bin/sparse", 'S', 3 * 512, true, 3) + tarBody(QByteArray(3 * 512, 'x'))},
        {"sparse", program + hvtest::paxHeader({{"GNU.sparse.map", "0,512"}}) +
                       tarHeader("bin/sparse", '0', 512) + tarBody(QByteArray(512, 'x'))},
        {"more than allowed", program + tarHeader("bin/big", '0', 3LL << 30)},
        {"kind", program + tarHeader("bin/dump", 'D', 3LL << 30)},
        {"more than allowed",
         program + hvtest::paxHeader({{"size", "2147483648"}}) + tarHeader("bin/big", '0', 0)},
        {"too many entries", program + folder.repeated(100'000)},
        {"declares contents", program + tarHeader("bin/link", '2', 512) + tarBody(QByteArray(512, 'x'))},
        {"named as a folder", program + tarHeader("bin/x/", '0', 512) + tarBody(QByteArray(512, 'x'))},
        {"two extended headers", program + hvtest::paxHeader({{"path", "a"}}) +
                                     hvtest::paxHeader({{"path", "b"}}) + tarHeader("bin/c", '0', 0)},
        {"kind", program + tarHeader("bin/v", 'V', 0)},
        {"path longer than allowed", program +
                                         hvtest::paxHeader({{"path", QByteArray("a/").repeated(499'000)}}) +
                                         tarHeader("a/", '5', 0)},
        {"deeper than allowed", program + tarHeader(QByteArray("d/").repeated(40), '5', 0)},
        {"composed", program + hvtest::paxHeader({{"path", "bin/cafe\xcc\x81.txt"}}) +
                         tarHeader("bin/x", '0', 4) + tarBody("text")},
    };
    for (const auto& [refusal, tar] : cases) {
        SCOPED_TRACE(refusal);
        QTemporaryDir dir;
        QString problem;
        EXPECT_FALSE(extractInto(dir, hvtest::gzip(tar + hvtest::tarEnd()), &problem));
        EXPECT_TRUE(problem.contains(QString::fromLatin1(refusal))) << problem.toStdString();
        EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("staging"))).isEmpty());
    }
}

// The download is read by name twice, to be verified and to be unpacked: neither reading waits on a pipe or
// follows a link put in its place.
TEST(UpdatePackage, ReadsTheDownloadOnlyAsARegularFile) {
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "a pipe" : "a link");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("update.tar.gz"));
        QFile real(dir.filePath(QStringLiteral("real.tar.gz")));
        ASSERT_TRUE(real.open(QIODevice::WriteOnly) &&
                    real.write(hvtest::makeTarGz({{"bin/Halvenmoor", Type::file, "program"}})) > 0);
        real.close();
        ASSERT_TRUE(pipe ? ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0
                         : QFile::link(real.fileName(), path));
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("staging")));
        const auto start = std::chrono::steady_clock::now();
        QString problem;
        {
            hvtest::PipeWaker waker(path, std::chrono::seconds(3));
            EXPECT_FALSE(MinisignSignature::hashFile(path).has_value());
            EXPECT_FALSE(UpdatePackage::extract(path, dir.filePath(QStringLiteral("staging")), &problem));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_TRUE(problem.contains(QStringLiteral("cannot be read"))) << problem.toStdString();
        EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("staging"))).isEmpty());
    }
}

TEST(UpdatePackage, KeepsLinksInsideAndDropsSetIdBits) {
    QTemporaryDir dir;
    QString problem;
    ASSERT_TRUE(extractInto(dir,
                            hvtest::makeTarGz({{"./", Type::folder, {}, {}, 0755},
                                               {"bin/Halvenmoor", Type::file, "program", {}, 06755},
                                               {"lib/libhv.so.1", Type::file, "library", {}, 0644},
                                               {"lib/libhv.so", Type::link, {}, "libhv.so.1"},
                                               {"share/x/", Type::folder, {}, {}, 0755},
                                               {"bin/share", Type::link, {}, "../share/./x/.."}}),
                            &problem))
        << problem.toStdString();
    struct stat st {};
    ASSERT_EQ(
        ::lstat(QFile::encodeName(dir.filePath(QStringLiteral("staging/bin/Halvenmoor"))).constData(), &st),
        0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(QFile::symLinkTarget(dir.filePath(QStringLiteral("staging/lib/libhv.so"))),
              dir.filePath(QStringLiteral("staging/lib/libhv.so.1")));
}

// Names are bytes: the package's names are written as they are in any locale, those the pax format keeps
// as UTF-8 too (libarchive converts them to the locale's characters, and refuses what it cannot show).
TEST(UpdatePackage, WritesThePackagesOwnNamesInAnyLocale) {
    const QByteArray composed = "share/caf\xc3\xa9";
    const QByteArray bytes = "share/\xff\xfe";
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        // Made where UTF-8 names are UTF-8 (other names the writer marks as bytes), unpacked in `locale`.
        std::setlocale(LC_ALL, "C.UTF-8");
        const QByteArray archive = hvtest::makeTarGz({{"bin/Halvenmoor", Type::file, "program"},
                                                      {composed, Type::file, "utf-8"},
                                                      {bytes, Type::file, "bytes"}});
        std::setlocale(LC_ALL, locale);
        QTemporaryDir dir;
        QString problem;
        const bool unpacked = extractInto(dir, archive, &problem);
        std::setlocale(LC_ALL, before.c_str());
        ASSERT_TRUE(unpacked) << problem.toStdString();
        const QByteArray staging = QFile::encodeName(dir.filePath(QStringLiteral("staging"))) + '/';
        struct stat st {};
        EXPECT_EQ(::lstat((staging + composed).constData(), &st), 0);
        EXPECT_EQ(::lstat((staging + bytes).constData(), &st), 0);
    }
}

TEST(UpdatePackage, NeverWritesThroughALinkOrOverAnEntry) {
    const QList<QList<ArchiveEntry>> archives = {
        // A link inside the folder, then a file "through" it.
        {{"lib", Type::link, {}, "bin"}, {"lib/x", Type::file, "x"}},
        // The same name twice.
        {{"bin/a", Type::file, "first"}, {"bin/a", Type::file, "second"}},
        // A file where a folder must go.
        {{"bin", Type::file, "x"}, {"bin/a", Type::file, "x"}},
    };
    for (const QList<ArchiveEntry>& entries : archives) {
        SCOPED_TRACE(entries.last().name.toStdString());
        QTemporaryDir dir;
        QString problem;
        EXPECT_FALSE(extractInto(dir, hvtest::makeTarGz(entries), &problem));
        EXPECT_FALSE(problem.isEmpty());
    }
}

TEST(UpdateFeed, LeavesOutItemsThatCannotBeTrustedToName) {
    const QByteArray feed = R"({"items":[
        {"version":"2.0.0","url":"https://h.example/a.tar.gz","length":10,"signature":"s"},
        {"version":"3.0.0","url":"http://h.example/a.tar.gz","length":10,"signature":"s"},
        {"version":"../4","url":"https://h.example/a.tar.gz","length":10,"signature":"s"},
        {"version":"current","url":"https://h.example/a.tar.gz","length":10,"signature":"s"},
        {"version":"5.0.0","url":"https://h.example/a.tar.gz","length":999999999999,"signature":"s"},
        {"version":"5.1.0","url":"https://h.example/a.tar.gz","length":536870912,"signature":"s"},
        {"version":"6.0.0","url":"https://h.example/a.tar.gz","length":10},
        {"version":"7.0.0","url":"https://h.example/","length":10,"signature":"s"},
        "not an item"
    ]})";
    const std::optional<UpdateFeed> parsed = UpdateFeed::parse(feed);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->listedCount, 9);
    ASSERT_EQ(parsed->items.size(), 1);
    EXPECT_EQ(parsed->items[0].version, QStringLiteral("2.0.0"));
    EXPECT_EQ(parsed->items[0].displayVersion, QStringLiteral("2.0.0")); // none given: the version
    EXPECT_FALSE(UpdateFeed::parse("[]").has_value());
    EXPECT_FALSE(UpdateFeed::parse(R"({"items":{}})").has_value());
}

TEST(UpdatePackage, JudgesEachLinkThroughTheFinishedTree) {
    struct Case {
        const char* name;
        QList<ArchiveEntry> entries;
        bool refused;
    };
    const Case cases[] = {
        // The link to "." comes after the link that climbs through it.
        {"a later link leads an earlier one out",
         {{"share", Type::link, {}, "y/.."}, {"y", Type::link, {}, "."}},
         true},
        {"a loop of links", {{"a", Type::link, {}, "b"}, {"b", Type::link, {}, "a"}}, true},
        {"through a link to its folder, and back inside",
         {{"lib/libhv.so.1", Type::file, "library"},
          {"y", Type::link, {}, "."},
          {"lib/libhv.so", Type::link, {}, "../y/y/lib/libhv.so.1"}},
         false},
        // A way through a missing name could climb out once the name exists.
        {"through a missing name, out once it exists",
         {{"y", Type::link, {}, "."}, {"share", Type::link, {}, "y/y/m/../../.."}},
         true},
        {"through a missing name", {{"bin/x", Type::link, {}, "missing/../y"}}, true},
        {"to a name in a missing folder", {{"bin/x", Type::link, {}, "../missing/y"}}, true},
        {"to a missing name",
         {{"bin/a", Type::file, "a"}, {"bin/x", Type::link, {}, "../bin/missing"}},
         false},
        {"to a link to a missing name",
         {{"bin/a", Type::file, "a"}, {"bin/x", Type::link, {}, "y"}, {"bin/y", Type::link, {}, "missing"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QString problem;
        EXPECT_EQ(extractInto(dir, hvtest::makeTarGz(c.entries), &problem), !c.refused)
            << problem.toStdString();
    }
}
