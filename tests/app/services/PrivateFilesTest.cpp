#include "services/PrivateFiles.h"
#include "services/InstallationId.h"

#include "SystemFixtures.h"
#include "TestFiles.h"
#include "fakes/PipeWaker.h"
#include "platform/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace hv;
using hvtest::contents;
using hvtest::writeFile;

namespace {

constexpr auto storedId = "0a6e0a3c-5f0e-4d1a-9a33-3f6f2a8c1b7e";

bool hardLink(const QString& from, const QString& to) {
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

// A private file is read only when it is a regular file with no other name and of the size it may have: a
// pipe would hold the reading thread for good, a hard or symbolic link would lend someone's file, and a huge
// file would be read whole for nothing. What stands there instead loses its name (a folder stays) with a log
// line, and the next write makes a file of its own.
TEST(PrivateFiles, ReadOnlyARegularFileWithOneNameAndNeverWait) {
    struct Case {
        const char* name;
        std::function<bool(const QString& path, const QString& folder)> make;
        bool keepsId; ///< the stored id is read
        bool stays;   ///< whatever stands there is left (a folder)
    };
    const Case cases[] = {
        {"a file", [](const QString& path, const QString&) { return writeFile(path, storedId); }, true,
         false},
        {"a pipe",
         [](const QString& path, const QString&) {
             return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
         },
         false, false},
        {"a hard link to someone's file",
         [](const QString& path, const QString& folder) {
             return writeFile(folder + QStringLiteral("/theirs"), storedId) &&
                    hardLink(folder + QStringLiteral("/theirs"), path);
         },
         false, false},
        {"a link to someone's file",
         [](const QString& path, const QString& folder) {
             return writeFile(folder + QStringLiteral("/theirs"), storedId) &&
                    QFile::link(folder + QStringLiteral("/theirs"), path);
         },
         false, false},
        {"a socket",
         [](const QString& path, const QString&) {
             return hv::test::makeSocket(QFile::encodeName(path).toStdString());
         },
         false, false},
        {"a folder", [](const QString& path, const QString&) { return QDir().mkdir(path); }, false, true},
        {"a file of a GiB, sparse",
         [](const QString& path, const QString&) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30);
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("InstallationId"));
        ASSERT_TRUE(c.make(path, dir.path()));

        std::vector<std::string> logged;
        setLogCapture([&](const std::string& line) { logged.push_back(line); });
        QElapsedTimer took;
        took.start();
        QString id;
        {
            hvtest::PipeWaker waker(path, std::chrono::seconds(3));
            id = InstallationId::obtain(path, nullptr);
        }
        setLogCapture({});
        EXPECT_LT(took.elapsed(), 2000) << "the reading waited";

        if (QFile::exists(dir.filePath(QStringLiteral("theirs")))) {
            EXPECT_EQ(contents(dir.filePath(QStringLiteral("theirs"))), storedId);
        }
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        if (c.stays) {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_TRUE(id.isEmpty());
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_NE(logged[0].find("folder"), std::string::npos) << logged[0];
            continue;
        }
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
        if (!c.keepsId) { // made by the app
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
        EXPECT_EQ(id == QLatin1String(storedId), c.keepsId) << id.toStdString();
        EXPECT_EQ(contents(path).trimmed(), id.toLatin1());
        EXPECT_EQ(logged.size(), c.keepsId ? 0u : 1u);
        // Read again, it is the app's own file now.
        EXPECT_EQ(PrivateFiles::read(path, 256).value_or(QByteArray()).trimmed(), id.toLatin1());
    }
}

// A private file it may not read (mode 000, or another user's) kept its place for good and was replaced
// without a word: it is set aside with a log line, and a file of its own made in its place. Run as a user
// without privileges, for whom permission bits apply.
TEST(PrivateFiles, AFileItMayNotReadIsSetAsideWithALogLine) {
    for (const hv::test::UnreadableFile& way : hv::test::unreadableFiles()) {
        SCOPED_TRACE(way.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("InstallationId"));
        const QByteArray name = QFile::encodeName(path);
        ASSERT_TRUE(hv::test::makeUnreadable(name.toStdString(), storedId, way));
        const std::string failure = hv::test::runUnprivileged([&]() -> std::string {
            std::vector<std::string> logged;
            setLogCapture([&](const std::string& line) { logged.push_back(line); });
            const QString id = InstallationId::obtain(path, nullptr);
            setLogCapture({});
            struct stat st {};
            if (logged.size() != 1) return "logged " + std::to_string(logged.size()) + " lines";
            if (id.isEmpty() || id == QLatin1String(storedId) || ::lstat(name.constData(), &st) != 0 ||
                st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0600 ||
                contents(path).trimmed() != id.toLatin1())
                return "no file of its own was made";
            return {};
        });
        EXPECT_EQ(failure, "");
    }
}
