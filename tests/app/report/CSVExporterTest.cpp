#include "report/CSVExporter.h"
#include "ReportFixture.h"
#include "fakes/EventWait.h"
#include "fakes/RecordingErrorRecorder.h"
#include "platform/BackgroundPool.h"
#include "tree/TreeWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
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
// inside them read as one. Calls `row` for each row after the header; fails the test on a malformed file.
void forEachRow(const std::string& file, const std::function<void(const Row&)>& row) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    std::vector<std::string> fields;
    bool header = true;
    size_t i = 0;
    while (i < text.size()) {
        fields.clear();
        for (;;) {
            std::string field;
            if (text[i] == '"') {
                for (++i;;) {
                    const size_t quote = text.find('"', i);
                    if (quote == std::string::npos) return ADD_FAILURE() << "unclosed quote";
                    field.append(text, i, quote - i);
                    i = quote + 1;
                    if (i < text.size() && text[i] == '"') {
                        field += '"';
                        ++i;
                    } else {
                        break;
                    }
                }
            } else {
                const size_t end = text.find_first_of(",\n", i);
                if (end == std::string::npos) return ADD_FAILURE() << "a row without its line end";
                field.assign(text, i, end - i);
                i = end;
            }
            fields.push_back(std::move(field));
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            if (i < text.size() && text[i] == '\n') {
                ++i;
                break;
            }
            return ADD_FAILURE() << "text after a quoted field";
        }
        if (fields.size() != 5) return ADD_FAILURE() << "a row of " << fields.size() << " fields";
        if (std::exchange(header, false)) continue;
        row({fields[0], std::stoull(fields[1]), std::stoull(fields[3]), fields[4]});
    }
}

std::vector<Row> readCsv(const std::string& file) {
    std::vector<Row> rows;
    forEachRow(file, [&](const Row& row) { rows.push_back(row); });
    return rows;
}

// 1000 folders of 1000 files, the file sizes 1 to 1,000,000, written straight into the arena as the scanner
// does (a million fixture specs would take most of the test's time under the sanitizers).
std::shared_ptr<hv::FileTree> millionFiles(const std::string& root) {
    std::shared_ptr<hv::FileTree> tree = hv::TreeWriter::newTree(root, hv::TreeWriter::rootNameOf(root));
    hv::TreeWriter writer(*tree);
    hv::Arena& arena = writer.arena(0);
    const auto append = [&](hv::NodeRef parent, const std::string& name, uint64_t size, hv::NodeFlags flags) {
        hv::Node node;
        node.size = size;
        node.parent = parent;
        node.flags = flags;
        node.nameOffset = arena.internName(name);
        node.nameLength = uint16_t(name.size());
        return arena.appendNode(node);
    };
    std::vector<hv::NodeRef> folders;
    for (int d = 0; d < 1000; ++d)
        folders.push_back(
            append(tree->root(), "folder, \"" + std::to_string(d) + "\"", 0, hv::NodeFlags::directory));
    writer.record(tree->root()).firstChild = folders.front();
    writer.record(tree->root()).childCount = 1000;
    for (int d = 0; d < 1000; ++d) {
        hv::NodeRef first;
        for (int f = 0; f < 1000; ++f) {
            const hv::NodeRef file = append(folders[size_t(d)], "file-" + std::to_string(f) + ".dat",
                                            uint64_t(d * 1000 + f + 1), {});
            if (first.isNone()) first = file;
        }
        writer.record(folders[size_t(d)]).firstChild = first;
        writer.record(folders[size_t(d)]).childCount = 1000;
    }
    writer.finalize();
    return tree;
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
    const std::vector<std::pair<QString, QString>> expected{{"proj.csv", "Export “proj” to CSV"},
                                                            {"docs.csv", "Export “docs” to CSV"}};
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
    auto report = std::make_shared<hv::ReportModel>(hv::Source::forFolder("/data/million", fixture.icons),
                                                    millionFiles("/data/million"), fixture.services());
    answer = (dir.path() / "million.csv").string();
    exportAndWait(report);
    ASSERT_EQ(revealed.size(), 1u);

    std::vector<Row> firstRows;
    uint64_t rows = 0;
    uint64_t files = 0;
    uint64_t total = 0;
    forEachRow(*answer, [&](const Row& row) {
        if (++rows <= 2) firstRows.push_back(row);
        if (row.kind == "File") {
            ++files;
            total += row.size;
        }
    });
    const uint64_t expected = 1'000'000ull * 1'000'001 / 2;
    EXPECT_EQ(rows, 1u + 1000 + 1'000'000);
    EXPECT_EQ(files, 1'000'000u);
    EXPECT_EQ(total, expected);
    ASSERT_EQ(firstRows.size(), 2u);
    EXPECT_EQ(firstRows[0].size, expected);
    EXPECT_EQ(firstRows[0].items, 1'001'000u);
    EXPECT_EQ(firstRows[1].path.rfind("/data/million/folder, \"", 0), 0u) << firstRows[1].path;
}
