#include "report/CSVExporter.h"
#include "ReportFixture.h"
#include "fakes/EventWait.h"
#include "fakes/RecordingErrorRecorder.h"
#include "platform/BackgroundPool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using hv::CSVExporter;
using hv::test::Spec;

namespace {

// One parsed row of an export: the quoted path, the byte count and the kind.
struct Row {
    std::string path;
    uint64_t size = 0;
    uint64_t items = 0;
    std::string kind;
};

// A reader of our own for what the exporter writes: fields split at commas outside quotes, doubled quotes
// inside them. Fails the test on a row of the wrong shape.
std::vector<Row> readCsv(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    std::vector<Row> rows;
    std::vector<std::string> fields(1);
    bool quoted = false;
    bool header = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n') {
            EXPECT_EQ(fields.size(), 5u) << "row " << rows.size();
            if (!header && fields.size() == 5)
                rows.push_back({fields[0], std::stoull(fields[1]), std::stoull(fields[3]), fields[4]});
            header = false;
            fields.assign(1, {});
        } else {
            fields.back() += c;
        }
    }
    EXPECT_FALSE(quoted);
    EXPECT_EQ(fields, std::vector<std::string>(1)) << "the file ends with a complete row";
    return rows;
}

class CSVExporterTest : public ::testing::Test {
protected:
    CSVExporterTest() { ownServices(); }

    // The exporter's windows and effects, recorded; the dialog answers `answer`.
    void ownServices() {
        exporter = std::make_unique<CSVExporter>(CSVExporter::Services{
            [this](const QString& name, const QString& message) {
                asked.emplace_back(name, message);
                return answer;
            },
            [this](const std::string& path) { revealed.push_back(path); },
            [this](const QString& explanation) { alerts.push_back(explanation); },
            errors,
            &pool,
        });
    }
    // Runs the export to its end, the results posted back included.
    void exportAndWait(const std::shared_ptr<hv::ReportModel>& report) {
        exporter->exportCSV(report);
        pool.waitForDone();
        ASSERT_TRUE(hvtest::processEventsUntil([&] { return !revealed.empty() || !alerts.empty(); }));
    }

    hv::test::TempDir dir;
    hvtest::ReportFixture fixture;
    hv::BackgroundPool pool{1};
    std::shared_ptr<hvtest::RecordingErrorRecorder> errors =
        std::make_shared<hvtest::RecordingErrorRecorder>();
    std::optional<std::string> answer;
    std::vector<std::pair<QString, QString>> asked;
    std::vector<std::string> revealed;
    std::vector<QString> alerts;
    std::unique_ptr<CSVExporter> exporter;
};

} // namespace

TEST_F(CSVExporterTest, SuggestedNamesAreSafeFileNames) {
    const std::vector<std::pair<QString, QString>> cases{
        {"Photos", "Photos.csv"},
        {"a/b", "ab.csv"},
        {".config", "config.csv"},
        {"..", ".csv"},
        {"../../etc/passwd", "etcpasswd.csv"},
        {"Tom & Jerry <3>", "Tom & Jerry <3>.csv"},
        {"v1.2", "v1.2.csv"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(CSVExporter::suggestedFileName(name), expected) << name.toStdString();
}

// The dialog is asked with the focus's name: the source's name at the root, else the folder's own.
TEST_F(CSVExporterTest, TheDialogNamesTheFocus) {
    auto report = fixture.folderReport("/data/proj");
    exporter->exportCSV(report);
    report->navigate(hvtest::at(*report, "docs"), std::nullopt, true);
    exporter->exportCSV(report);
    const std::vector<std::pair<QString, QString>> expected{
        {"proj.csv", "Exports every item inside “proj”."}, {"docs.csv", "Exports every item inside “docs”."}};
    EXPECT_EQ(asked, expected);
}

TEST_F(CSVExporterTest, CancellingDoesNothing) {
    exporter->exportCSV(fixture.folderReport("/data/proj"));
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(revealed.empty());
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(errors->errors.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A target that cannot be created (its folder is a file: also for root): one recorded error, one alert
// with the system's explanation, nothing revealed.
TEST_F(CSVExporterTest, AnUnwritableTargetIsRecordedOnceAndShown) {
    const auto blocker = dir.write("not-a-folder", 1);
    answer = (blocker / "out.csv").string();
    exportAndWait(fixture.folderReport("/data/proj"));
    EXPECT_TRUE(revealed.empty());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], QString::fromStdString(std::generic_category().message(ENOTDIR)));
    ASSERT_EQ(errors->errors.size(), 1u);
    EXPECT_EQ(errors->errors[0].second, "csv-export");
}

// The focus's subtree is written and revealed; what the Waste bin holds is left out.
TEST_F(CSVExporterTest, WritesTheFocusAndRevealsIt) {
    auto report = fixture.folderReport("/data/proj");
    report->navigate(hvtest::at(*report, "big"), std::nullopt, true);
    report->collect(hvtest::at(*report, "big/deep"));
    answer = (dir.path() / "big.csv").string();
    exportAndWait(report);
    EXPECT_EQ(revealed, std::vector<std::string>{*answer});
    EXPECT_TRUE(alerts.empty());
    const std::vector<Row> rows = readCsv(*answer);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].path, "/data/proj/big");
    EXPECT_EQ(rows[0].size, 30000u);
    EXPECT_EQ(rows[1].path, "/data/proj/big/y.bin");
}

// The file holds the tree as it was when the dialog was confirmed, although the Waste bin and a live
// refresh change it on the main thread while the writer runs (the sanitizer build checks that the writer
// never reads what the main thread writes).
TEST_F(CSVExporterTest, ChangesWhileWritingDoNotReachTheFile) {
    std::vector<Spec> files;
    for (int i = 0; i < 20'000; ++i)
        files.push_back(Spec::file("f" + std::to_string(i), 10));
    const Spec spec = Spec::dir("", {Spec::dir("many", std::move(files)),
                                     Spec::dir("docs", {Spec::file("a", 5)}), Spec::file("top", 1)});
    auto report = fixture.folderReport("/data/race", spec);
    answer = (dir.path() / "race.csv").string();
    exporter->exportCSV(report);

    report->collect(hvtest::at(*report, "docs"));
    hv::DirectoryEntry added;
    added.name = "added";
    added.size = 7;
    const hv::NodeRef many = hvtest::at(*report, "many");
    const hv::RefreshResult refreshed =
        report->tree().applyListing(hv::DirectoryListing{{added}, true}, many);
    report->applyRefresh(refreshed.remap, refreshed.dropped);
    report->treeDidChange(1);

    pool.waitForDone();
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return !revealed.empty() || !alerts.empty(); }));
    ASSERT_TRUE(alerts.empty()) << alerts[0].toStdString();
    const std::vector<Row> rows = readCsv(*answer);
    ASSERT_EQ(rows.size(), 1u + 1 + 20'000 + 1 + 1 + 1);
    EXPECT_EQ(rows[0].size, 200'006u);
    EXPECT_TRUE(
        std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.path == "/data/race/docs/a"; }));
    EXPECT_TRUE(
        std::none_of(rows.begin(), rows.end(), [](const Row& r) { return r.path.ends_with("/added"); }));
}

// A scan of a million files, built in memory, comes back complete: every row parses, and the files add up
// to the total of the first row.
TEST_F(CSVExporterTest, AMillionFilesComeBackWithTheRightCountAndTotal) {
    std::vector<Spec> folders;
    folders.reserve(1000);
    for (int d = 0; d < 1000; ++d) {
        std::vector<Spec> files;
        files.reserve(1000);
        for (int f = 0; f < 1000; ++f)
            files.push_back(Spec::file("file-" + std::to_string(f) + ".dat", uint64_t(d * 1000 + f + 1)));
        folders.push_back(Spec::dir("folder, \"" + std::to_string(d) + "\"", std::move(files)));
    }
    auto report = fixture.folderReport("/data/million", Spec::dir("", std::move(folders)));
    answer = (dir.path() / "million.csv").string();
    exportAndWait(report);
    ASSERT_EQ(revealed.size(), 1u);

    const std::vector<Row> rows = readCsv(*answer);
    ASSERT_EQ(rows.size(), 1u + 1000 + 1'000'000);
    uint64_t files = 0;
    uint64_t total = 0;
    for (const Row& row : rows)
        if (row.kind == "File") {
            ++files;
            total += row.size;
        }
    const uint64_t expected = 1'000'000ull * 1'000'001 / 2;
    EXPECT_EQ(files, 1'000'000u);
    EXPECT_EQ(total, expected);
    EXPECT_EQ(rows[0].size, expected);
    EXPECT_EQ(rows[0].items, 1'001'000u);
    EXPECT_EQ(rows[1].path.rfind("/data/million/folder, \"", 0), 0u) << rows[1].path;
}
