#include "platform/MemoryPreferences.h"
#include "platform/linux/SettingsPreferences.h"

#include "SystemFixtures.h"
#include "TestFiles.h"
#include "fakes/PipeWaker.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using hv::MemoryPreferences;
using hv::SettingsPreferences;
using hvtest::contents;

namespace {

TEST(Preferences, TypedReadersTreatAnotherTypeAsMissing) {
    const QDateTime date(QDate(2026, 5, 4), QTime(3, 2, 1, 500), Qt::UTC);
    MemoryPreferences p({{"bool", true},
                         {"boolText", "false"},
                         {"text", "hello"},
                         {"number", 2.5},
                         {"integer", 7},
                         {"numberText", "1e3"},
                         {"badNumber", "12abc"},
                         {"list", QStringList{"/a", "/b"}},
                         {"date", date},
                         {"dateText", "2026-05-04T03:02:01.500Z"}});
    EXPECT_EQ(p.boolValue("bool"), true);
    EXPECT_EQ(p.boolValue("boolText"), false);
    EXPECT_EQ(p.boolValue("text"), std::nullopt);
    EXPECT_EQ(p.boolValue("integer"), std::nullopt);
    EXPECT_EQ(p.boolValue("missing"), std::nullopt);

    EXPECT_EQ(p.stringValue("text"), "hello");
    EXPECT_EQ(p.stringValue("bool"), std::nullopt);
    EXPECT_EQ(p.stringValue("list"), std::nullopt);

    EXPECT_EQ(p.doubleValue("number"), 2.5);
    EXPECT_EQ(p.doubleValue("integer"), 7.0);
    EXPECT_EQ(p.doubleValue("numberText"), 1000.0);
    EXPECT_EQ(p.doubleValue("badNumber"), std::nullopt);
    EXPECT_EQ(p.doubleValue("bool"), std::nullopt);

    EXPECT_EQ(p.stringListValue("list"), (QStringList{"/a", "/b"}));
    EXPECT_EQ(p.stringListValue("text"), QStringList{"hello"});
    EXPECT_EQ(p.stringListValue("number"), std::nullopt);

    EXPECT_EQ(p.dateValue("date"), date);
    EXPECT_EQ(p.dateValue("dateText"), date);
    EXPECT_EQ(p.dateValue("text"), std::nullopt);
}

TEST(Preferences, LenientReadings) {
    const std::pair<QVariant, bool> bools[] = {
        {true, true},  {false, false}, {1, true},
        {0, false},    {0.5, true},    {"YES", true},
        {"yes", true}, {"true", true}, {"T", true},
        {" 1", true},  {"007", true},  {"-2", true},
        {"no", false}, {"0", false},   {"false", false},
        {"", false},   {"000", false}, {QStringList{"true"}, false},
    };
    for (const auto& [value, expected] : bools) {
        MemoryPreferences p({{"k", value}});
        EXPECT_EQ(p.lenientBool("k"), expected) << value.toString().toStdString();
    }
    EXPECT_FALSE(MemoryPreferences().lenientBool("k"));

    const std::pair<QVariant, double> doubles[] = {
        {2.5, 2.5}, {42, 42}, {true, 1}, {" 12.5kb", 12.5}, {"abc", 0}, {QStringList{"3"}, 0},
    };
    for (const auto& [value, expected] : doubles) {
        MemoryPreferences p({{"k", value}});
        EXPECT_EQ(p.lenientDouble("k"), expected) << value.toString().toStdString();
    }
    EXPECT_EQ(MemoryPreferences().lenientDouble("k"), 0);
}

TEST(Preferences, IniFileKeepsEveryKindOfValueReadableAndPrivate) {
    QTemporaryDir dir;
    const QString path = dir.filePath("config/Halvenmoor/Halvenmoor.conf");
    const QDateTime date(QDate(2026, 5, 4), QTime(3, 2, 1, 500), Qt::UTC);
    {
        SettingsPreferences p(path);
        p.setValue("showsCongratulations", false);
        p.setValue("recoveredBytes", 12345678901.0);
        p.setValue("appearance", "light");
        p.setValue("favoriteFolders", QStringList{"/home/ann/a, b", "/srv/x"});
        p.setValue("single", QStringList{"/only"});
        p.setValue("empty", QStringList{});
        p.setValue("recoveredSince", date);
        p.setValue("gone", true);
        p.remove("gone");
        // Written at once, not at quit.
        EXPECT_TRUE(QFile::exists(path));
    }
    SettingsPreferences p(path);
    EXPECT_EQ(p.boolValue("showsCongratulations"), false);
    EXPECT_EQ(p.doubleValue("recoveredBytes"), 12345678901.0);
    EXPECT_EQ(p.stringValue("appearance"), "light");
    EXPECT_EQ(p.stringListValue("favoriteFolders"), (QStringList{"/home/ann/a, b", "/srv/x"}));
    EXPECT_EQ(p.stringListValue("single"), QStringList{"/only"});
    EXPECT_EQ(p.stringListValue("empty").value_or(QStringList{"x"}), QStringList{});
    EXPECT_EQ(p.dateValue("recoveredSince"), date);
    EXPECT_EQ(p.value("gone"), std::nullopt);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("config/Halvenmoor")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Read at launch on the main thread, the settings file must never hold it: a pipe in its place (or a link to
// one) is cleared away with a log line, and the values are kept in a file again.
TEST(Preferences, APipeAtTheIniFileNeitherHoldsTheLaunchNorKeepsValuesUnsaved) {
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "a link to a pipe" : "a pipe");
        QTemporaryDir dir;
        const QString path = dir.filePath("Halvenmoor.conf");
        const QString pipe = throughLink ? dir.filePath("pipe") : path;
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        if (throughLink) {
            ASSERT_TRUE(QFile::link(pipe, path));
        }
        std::vector<std::string> logged;
        hv::setLogCapture([&](const std::string& line) { logged.push_back(line); });
        QElapsedTimer took;
        took.start();
        {
            hvtest::PipeWaker waker(pipe, std::chrono::seconds(3));
            SettingsPreferences p(path);
            p.setValue("appearance", "light");
        }
        hv::setLogCapture({});
        EXPECT_LT(took.elapsed(), 2000) << "the launch waited";
        EXPECT_EQ(logged.size(), 1u);
        EXPECT_TRUE(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        EXPECT_EQ(SettingsPreferences(path).stringValue("appearance"), "light");
    }
}

// Writing a value the file already holds, whether set in this session or read back as text, leaves the
// file alone: every write flushes the disk twice on the main thread, and several values are set again
// unchanged at each launch. A changed value is still written at once.
TEST(Preferences, IniFileIsNotRewrittenForAValueItAlreadyHolds) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Halvenmoor.conf");
    const std::pair<QString, QVariant> values[] = {
        {"flag", true},
        {"count", qlonglong(3)},
        {"ratio", 2.5},
        {"name", "light"},
        {"folders", QStringList{"/a", "/b"}},
        {"since", QDateTime(QDate(2026, 5, 4), QTime(3, 2, 1, 500), Qt::UTC)},
    };
    const auto fileId = [&path] {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        return std::pair(st.st_ino, st.st_ctim.tv_nsec);
    };
    {
        SettingsPreferences p(path);
        for (const auto& [key, value] : values)
            p.setValue(key, value);
        const auto written = fileId();
        for (const auto& [key, value] : values)
            p.setValue(key, value);
        p.remove("absent");
        EXPECT_EQ(fileId(), written) << "set again in the same session";
    }
    const auto written = fileId();
    {
        SettingsPreferences p(path);
        for (const auto& [key, value] : values)
            p.setValue(key, value);
        EXPECT_EQ(fileId(), written) << "set again after a reload, with every value read back as text";
        p.setValue("flag", false);
        EXPECT_NE(fileId(), written) << "a changed value is written";
    }
    EXPECT_EQ(SettingsPreferences(path).boolValue("flag"), false);
}

bool writeFile(const QString& path, const QByteArray& data, int mode = 0644) {
    return hvtest::writeFile(path, data) && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// Hands `folder` and what is in it to the unprivileged user the child drops to (when the test runs as root).
bool handOver(const QString& folder) {
    if (::geteuid() != 0) return true;
    hv::test::openUpForOthers(QFile::encodeName(folder).toStdString());
    for (const QString& path : {folder, folder + "/Halvenmoor"})
        if (::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0) return false;
    return true;
}

} // namespace

// The settings are written on the main thread, which nothing at the lock's names (QLockFile waits for a lock
// without end) may hold: whatever stands there when a write begins is set aside with a log line (a folder
// under another name, its contents kept), and the value is written. As root, and as a user for whom what root
// put there is someone else's.
TEST(Preferences, NothingWhereTheLockGoesHoldsAWrite) {
    struct Case {
        const char* name;
        std::function<bool(const QString& lock, const QString& folder)> make;
    };
    const QByteArray binary = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const Case cases[] = {
        {"a pipe", [](const QString& lock,
                      const QString&) { return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0; }},
        {"a link to a pipe",
         [](const QString& lock, const QString& folder) {
             return ::mkfifo(QFile::encodeName(folder + "/pipe").constData(), 0600) == 0 &&
                    QFile::link(folder + "/pipe", lock);
         }},
        {"a link to nothing",
         [](const QString& lock, const QString& folder) { return QFile::link(folder + "/missing", lock); }},
        {"a link to /dev/zero",
         [](const QString& lock, const QString&) { return QFile::link("/dev/zero", lock); }},
        {"a folder", [](const QString& lock,
                        const QString&) { return QDir().mkdir(lock) && writeFile(lock + "/kept", "kept"); }},
        {"a socket",
         [](const QString& lock, const QString&) {
             return hv::test::makeSocket(QFile::encodeName(lock).toStdString());
         }},
        {"a lock no one may read",
         [](const QString& lock, const QString&) { return writeFile(lock, "1\n", 0); }},
        {"a lock another machine left",
         [](const QString& lock, const QString&) {
             return writeFile(lock, "4242\nHalvenmoor\nelsewhere.invalid\n");
         }},
        // The test process's own: running, and the writer's program (a process stopped while it writes).
        {"a lock of a running process of the app",
         [&](const QString& lock, const QString&) {
             return writeFile(lock, QByteArray::number(::getpid()) + '\n' + binary + '\n' + host + '\n');
         }},
    };
    for (const bool unprivileged : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (unprivileged ? ", as another user" : ""));
            QTemporaryDir dir;
            const QString folder = dir.filePath("Halvenmoor");
            const QString file = folder + "/Halvenmoor.conf";
            const QString lock = file + ".lock";
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(c.make(lock, folder));
            if (unprivileged) {
                ASSERT_TRUE(handOver(dir.path()));
            }
            const std::string failure = hv::test::runInChild(
                [&]() -> std::string {
                    std::vector<std::string> logged;
                    hv::setLogCapture([&](const std::string& line) { logged.push_back(line); });
                    QElapsedTimer took;
                    took.start();
                    SettingsPreferences(file).setValue("appearance", "light");
                    hv::setLogCapture({});
                    std::string why;
                    if (took.elapsed() >= 2000)
                        why += "the write took " + std::to_string(took.elapsed()) + " ms; ";
                    if (logged.size() != 1 || logged[0].find("lock") == std::string::npos)
                        why += "logged " + std::to_string(logged.size()) + " lines; ";
                    if (!contents(file).contains("appearance=light")) why += "the value was not written; ";
                    struct stat st {};
                    if (::lstat(QFile::encodeName(lock).constData(), &st) == 0) why += "a lock stayed; ";
                    if (std::string(c.name) == "a folder" && contents(lock + ".set-aside-1/kept") != "kept")
                        why += "the folder's contents went; ";
                    return why;
                },
                unprivileged, std::chrono::seconds(10));
            EXPECT_EQ(failure, "");
        }
    }
}

// A settings file with another name (a hard link) is replaced by a file of the app's own, private, and the
// other name keeps its file, its content and its access; a write that succeeds logs nothing, even where the
// file held lines QSettings could not read.
TEST(Preferences, AFileWithAnotherNameIsReplacedNeverChanged) {
    QTemporaryDir dir;
    const QString file = dir.filePath("Halvenmoor.conf");
    const QString theirs = dir.filePath("theirs");
    ASSERT_TRUE(writeFile(theirs, "[General]\nappearance=dark\nno value on this line\n", 0644));
    ASSERT_EQ(::link(QFile::encodeName(theirs).constData(), QFile::encodeName(file).constData()), 0);
    std::vector<std::string> logged;
    hv::setLogCapture([&](const std::string& line) { logged.push_back(line); });
    {
        SettingsPreferences p(file);
        EXPECT_EQ(p.stringValue("appearance"), "dark");
        for (int i = 0; i < 5; ++i)
            p.setValue("count", i);
    }
    hv::setLogCapture({});
    EXPECT_TRUE(logged.empty()) << logged.front();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_TRUE(contents(file).contains("count=4"));
    ASSERT_EQ(::stat(QFile::encodeName(theirs).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(contents(theirs), "[General]\nappearance=dark\nno value on this line\n");
}

// What cannot be written is logged once, not at every write, and the values stay for the session: a folder at
// the file's name, a folder the user may not write in, a file where the folder goes. A file the user may not
// read, or one far larger than settings are, is set aside, logged, and written anew.
TEST(Preferences, WhatCannotBeWrittenIsLoggedOnceAndTheSessionGoesOn) {
    struct Case {
        const char* name;
        std::function<bool(const QString& file, const QString& folder)> make;
        bool written;               ///< the file holds the values afterwards
        const char* says = nullptr; ///< what the log line names
    };
    const Case cases[] = {
        {"a folder at the file's name",
         [](const QString& file, const QString&) { return QDir().mkdir(file); }, false},
        {"a folder it may not write in",
         [](const QString&, const QString& folder) {
             return ::chmod(QFile::encodeName(folder).constData(), 0555) == 0;
         },
         false},
        {"a file it may not read",
         [](const QString& file, const QString&) { return writeFile(file, "[General]\nx=1\n", 0); }, true},
        // Set aside before QSettings reads it whole on the main thread.
        {"a sparse file of a GiB",
         [](const QString& file, const QString&) {
             QFile big(file);
             return big.open(QIODevice::WriteOnly) && big.resize(qint64(1) << 30);
         },
         true, "1073741824 bytes"},
        {"a file where the settings folder goes",
         [](const QString&, const QString& folder) {
             return QDir(folder).removeRecursively() && writeFile(folder, "x");
         },
         false, "settings folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath("Halvenmoor");
        const QString file = folder + "/Halvenmoor.conf";
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(handOver(dir.path()));
        const std::string failure = hv::test::runInChild(
            [&]() -> std::string {
                if (!c.make(file, folder)) return "cannot make it";
                std::vector<std::string> logged;
                hv::setLogCapture([&](const std::string& line) { logged.push_back(line); });
                SettingsPreferences p(file);
                for (int i = 0; i < 5; ++i)
                    p.setValue("count", i);
                hv::setLogCapture({});
                std::string why;
                if (logged.size() != 1)
                    why += "logged " + std::to_string(logged.size()) + " lines; ";
                else if (c.says && logged[0].find(c.says) == std::string::npos)
                    why += "logged " + logged[0];
                if (p.doubleValue("count") != 4) why += "the value went; ";
                if (contents(file).contains("count=4") != c.written) why += "written or not as expected; ";
                return why;
            },
            true, std::chrono::seconds(10));
        EXPECT_EQ(failure, "");
    }
}

// The user's file is the one the documentation names (an INI file under a ".conf" name), never a second
// "Halvenmoor.ini" beside it. Nothing is written: only the name is asked.
TEST(Preferences, UserFileIsHalvenmoorConf) {
    const SettingsPreferences preferences;
    const QFileInfo file(preferences.fileName());
    EXPECT_EQ(file.fileName(), "Halvenmoor.conf");
    EXPECT_EQ(file.dir().dirName(), "Halvenmoor");
}
