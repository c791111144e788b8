#include "services/UpdatePackage.h"
#include "fakes/UpdateFixture.h"
#include "services/UpdateFeed.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

} // namespace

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
