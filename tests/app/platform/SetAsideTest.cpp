#include "platform/SetAside.h"

#include "TestFiles.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using hvtest::contents;
using hvtest::writeFile;

// A folder is moved beside itself under the first free name, never over one that is taken; when every name
// is taken it stays, and the log line says that, not an error of some earlier call.
TEST(SetAside, MovesAFolderUnderAFreeNameOrSaysNoneIsFree) {
    for (const int taken : {1, 100}) {
        SCOPED_TRACE(std::to_string(taken) + " names taken");
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Halvenmoor.conf.lock"));
        ASSERT_TRUE(QDir().mkdir(folder) && writeFile(folder + QStringLiteral("/kept"), "kept"));
        for (int n = 1; n <= taken; ++n)
            ASSERT_TRUE(writeFile(folder + QStringLiteral(".set-aside-%1").arg(n), "theirs"));
        const QByteArray path = QFile::encodeName(folder);
        struct stat seen {};
        ASSERT_EQ(::lstat(path.constData(), &seen), 0);

        std::vector<std::string> logged;
        hv::setLogCapture([&](const std::string& line) { logged.push_back(line); });
        const bool moved = hv::setAside(path, seen, "settings", "the settings lock file");
        hv::setLogCapture({});

        const bool free = taken < 100;
        EXPECT_EQ(moved, free);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find(free ? "set-aside-" : "every name"), std::string::npos) << logged[0];
        EXPECT_EQ(contents(free ? folder + QStringLiteral(".set-aside-%1/kept").arg(taken + 1)
                                : folder + QStringLiteral("/kept")),
                  "kept");
        for (int n = 1; n <= taken; ++n)
            EXPECT_EQ(contents(folder + QStringLiteral(".set-aside-%1").arg(n)), "theirs") << n;
    }
}
