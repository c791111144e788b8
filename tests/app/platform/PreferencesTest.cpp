#include "platform/MemoryPreferences.h"
#include "platform/linux/SettingsPreferences.h"

#include "fakes/PipeWaker.h"
#include "platform/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using hv::MemoryPreferences;
using hv::SettingsPreferences;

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

} // namespace

// The user's file is the one the documentation names (an INI file under a ".conf" name), never a second
// "Halvenmoor.ini" beside it. Nothing is written: only the name is asked.
TEST(Preferences, UserFileIsHalvenmoorConf) {
    const SettingsPreferences preferences;
    const QFileInfo file(preferences.fileName());
    EXPECT_EQ(file.fileName(), "Halvenmoor.conf");
    EXPECT_EQ(file.dir().dirName(), "Halvenmoor");
}
