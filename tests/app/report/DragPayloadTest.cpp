/*
 * Tests DragPayload, which turns a node of a report tree into QMimeData for drag and drop and
 * reads it back at two drop targets, the bin and the chart. Parse tests pin down the text form, a
 * fixed prefix followed by a 32-bit decimal number, and how dropped file URLs become local paths.
 * Drop tests build a folder report from the fixture, write and drop payloads, and check that the
 * model changes only once posted events are delivered. They also list which payloads are refused
 * because the node they name is not a live node of this tree.
 */
#include "ReportFixture.h"
#include "tree/DirectoryListing.h"

#include "report/DragPayload.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

using hv::DragPayload;
using hv::NodeRef;
using hv::ReportModel;
using hvtest::at;
using Kind = DragPayload::Kind;

namespace {

// Delivers events already posted to the Qt queue; the drops defer their change to the model, so
// any check of the bin must come after this call.
void runPendingSteps() {
    QCoreApplication::sendPostedEvents();
}

std::vector<std::string> binPaths(const ReportModel& model) {
    return model.collectedPaths();
}

TEST(DragPayloadParseTest, NumbersAfterThePrefix) {
    struct Case {
        const char* text;
        std::optional<uint32_t> value;
    };
    // Accepted forms are the exact, case-sensitive prefix followed by ASCII digits with an
    // optional leading plus, so "007" gives 7. 4294967295 is the largest accepted value, and one
    // more no longer fits uint32_t and gives nullopt. Spaces, a minus, trailing letters and digits
    // of other scripts are refused.
    const Case cases[] = {
        {"hv-collect:0", 0u},
        {"hv-collect:6", 6u},
        {"hv-collect:007", 7u},
        {"hv-collect:+7", 7u},
        {"hv-collect:4294967295", 4294967295u},
        {"hv-collect:4294967296", std::nullopt},
        {"hv-collect:99999999999999999999999", std::nullopt},
        {"hv-collect:", std::nullopt},
        {"hv-collect:+", std::nullopt},
        {"hv-collect: 7", std::nullopt},
        {"hv-collect:7 ", std::nullopt},
        {"hv-collect:7a", std::nullopt},
        {"hv-collect:-7", std::nullopt},
        {"hv-collect:٣", std::nullopt}, // a digit of another script
        {"HV-COLLECT:7", std::nullopt},
        {"Hv-collect:7", std::nullopt},
        {"hv-uncollect:7", std::nullopt},
        {" hv-collect:7", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DragPayload::parsePrefixedID(QString::fromUtf8(c.text), u"hv-collect:"), c.value) << c.text;
    // The prefix is a parameter, so one parser serves both kinds; text carrying the other prefix
    // does not match.
    EXPECT_EQ(DragPayload::parsePrefixedID(u"hv-uncollect:12", u"hv-uncollect:"), 12u);
    EXPECT_EQ(DragPayload::parsePrefixedID(u"hv-collect:12", u"hv-uncollect:"), std::nullopt);
}

TEST(DragPayloadParseTest, DroppedFilesAreStandardisedBytes) {
    QMimeData data;
    // Doubled slashes and "." are removed, ".." is resolved and the trailing slash dropped,
    // non-file URLs are skipped, and percent escapes decode to raw bytes rather than text.
    data.setUrls({QUrl(QStringLiteral("file:///data/proj//docs/./a.txt")),
                  QUrl(QStringLiteral("https://example.org/x")),
                  QUrl(QStringLiteral("file:///data/proj/big/../docs/")),
                  QUrl(QStringLiteral("file:///data/proj/%FF%FEname"))});
    EXPECT_EQ(
        DragPayload::droppedFiles(data),
        (std::vector<std::string>{"/data/proj/docs/a.txt", "/data/proj/docs", "/data/proj/\xff\xfename"}));
    QMimeData webOnly;
    webOnly.setUrls({QUrl(QStringLiteral("https://example.org/x"))});
    EXPECT_TRUE(DragPayload::droppedFiles(webOnly).empty());
    // Data with no file URL is refused by the bin.
    EXPECT_FALSE(DragPayload::binAccepts(webOnly));
}

class DragPayloadDropTest : public ::testing::Test {
protected:
    std::unique_ptr<QMimeData> collectOf(NodeRef node) {
        return DragPayload::write(Kind::collect, *model, node);
    }
    static std::unique_ptr<QMimeData> text(const QString& t) {
        auto data = std::make_unique<QMimeData>();
        data->setText(t);
        return data;
    }

    hvtest::ReportFixture fixture;
    // Declared before the node refs because members initialise in declaration order and at() looks
    // the names up in *model.
    std::shared_ptr<ReportModel> model = fixture.folderReport();
    NodeRef docs = at(*model, "docs");
    NodeRef big = at(*model, "big");
    NodeRef fileBin = at(*model, "file.bin");
};

TEST_F(DragPayloadDropTest, WrittenPayloadsCarryTextAndTheirOrigin) {
    const std::unique_ptr<QMimeData> data = collectOf(docs);
    // The text form is the prefix followed by NodeRef::raw in decimal; the private format holds
    // the origin, which records the node's path when written.
    EXPECT_EQ(data->text(), QStringLiteral("hv-collect:%1").arg(docs.raw));
    ASSERT_TRUE(data->hasFormat(DragPayload::nodeMimeType));
    const std::optional<DragPayload> read = DragPayload::read(*data, Kind::collect);
    ASSERT_TRUE(read && read->origin);
    EXPECT_EQ(read->origin->path, "/data/proj/docs");
    EXPECT_EQ(read->resolve(*model), docs);
    // A source without a node carries nothing at all.
    const std::unique_ptr<QMimeData> none = DragPayload::write(Kind::collect, *model, NodeRef());
    EXPECT_TRUE(none->formats().isEmpty());
}

TEST_F(DragPayloadDropTest, TheBinCollectsInALaterStepAndOnlyItsOwnPrefix) {
    EXPECT_TRUE(DragPayload::dropOnBin(*collectOf(docs), *model));
    EXPECT_TRUE(model->collected().empty()) << "the drop only answers; the model changes afterwards";
    runPendingSteps();
    EXPECT_EQ(binPaths(*model), std::vector<std::string>{"/data/proj/docs"});

    // Each target reads only its own prefix; the drop is still taken.
    EXPECT_TRUE(DragPayload::dropOnBin(*DragPayload::write(Kind::uncollect, *model, docs), *model));
    EXPECT_TRUE(DragPayload::dropOnChart(*collectOf(fileBin), *model));
    runPendingSteps();
    EXPECT_EQ(binPaths(*model), std::vector<std::string>{"/data/proj/docs"});

    EXPECT_TRUE(DragPayload::dropOnChart(*DragPayload::write(Kind::uncollect, *model, docs), *model));
    runPendingSteps();
    EXPECT_TRUE(model->collected().empty());

    // Nothing to read: not taken.
    EXPECT_FALSE(DragPayload::dropOnBin(QMimeData(), *model));
    EXPECT_FALSE(DragPayload::dropOnChart(QMimeData(), *model));
}

TEST_F(DragPayloadDropTest, FilesWinOverTextAndEachIsCollectedByPath) {
    // The files are set on the same data as a collect of big; the bin collects each file by path
    // and ignores big.
    std::unique_ptr<QMimeData> data = collectOf(big);
    data->setUrls({QUrl::fromLocalFile(QStringLiteral("/data/proj/docs/a.txt")),
                   QUrl::fromLocalFile(QStringLiteral("/data/proj/file.bin")),
                   QUrl::fromLocalFile(QStringLiteral("/data/proj/small/main.bin"))});
    data->setText(QStringLiteral("hv-collect:%1").arg(big.raw)); // and the text payload
    EXPECT_TRUE(DragPayload::dropOnBin(*data, *model));
    EXPECT_TRUE(model->collected().empty());
    runPendingSteps();
    EXPECT_EQ(binPaths(*model), (std::vector<std::string>{"/data/proj/docs/a.txt", "/data/proj/file.bin",
                                                          "/data/proj/small/main.bin"}));
    // A chart does not take files.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/data/proj/docs"))});
    // The chart refuses file URLs both at the drop and in its accept check.
    EXPECT_FALSE(DragPayload::dropOnChart(files, *model));
    EXPECT_FALSE(DragPayload::chartAccepts(files));
}

TEST_F(DragPayloadDropTest, APayloadThatDoesNotNameANodeOfThisTreeIsRefused) {
    const QString docsText = QStringLiteral("hv-collect:%1").arg(docs.raw);
    hvtest::ReportFixture otherFixture;
    const std::shared_ptr<ReportModel> older = otherFixture.folderReport();
    const NodeRef aTxt = at(*model, "docs/a.txt");

    struct Case {
        const char* name;
        std::function<std::unique_ptr<QMimeData>()> make;
        bool collects;
    };
    // Every drop is taken, but something is collected only when the number names a node attached
    // to this tree and, where the private part is present, that part agrees with the number, the
    // path and the process.
    const Case cases[] = {
        {"our own payload", [&] { return collectOf(docs); }, true},
        {"text of another program naming an attached node", [&] { return text(docsText); }, true},
        {"an arena that does not exist",
         [&] { return text(QStringLiteral("hv-collect:%1").arg(NodeRef(7, 5).raw)); }, false},
        {"the none value", [&] { return text(QStringLiteral("hv-collect:4294967295")); }, false},
        {"index past its arena", [&] { return text(QStringLiteral("hv-collect:%1").arg(100000)); }, false},
        {"a node of an older tree with the same numbers",
         [&] { return DragPayload::write(Kind::collect, *older, at(*older, "docs")); }, false},
        {"a node whose path changed since the drag began",
         [&] {
             auto data = collectOf(docs);
             QByteArray origin = data->data(DragPayload::nodeMimeType);
             origin.replace("/data/proj/docs", "/data/proj/gone");
             data->setData(DragPayload::nodeMimeType, origin);
             return data;
         },
         false},
        {"another process",
         [&] {
             auto data = collectOf(docs);
             QByteArray origin = data->data(DragPayload::nodeMimeType);
             // Replaces the part before the first newline with "1", so the origin no longer
             // matches this process.
             origin.replace(0, origin.indexOf('\n'), "1");
             data->setData(DragPayload::nodeMimeType, origin);
             return data;
         },
         false},
        {"private part naming another number",
         [&] {
             // The private part names big while the text names docs; the mismatch is refused.
             auto data = collectOf(big);
             data->setText(docsText);
             return data;
         },
         false},
        {"unreadable private part",
         [&] {
             auto data = collectOf(docs);
             data->setData(DragPayload::nodeMimeType, "garbage");
             return data;
         },
         false},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(DragPayload::dropOnBin(*c.make(), *model)) << c.name;
        runPendingSteps();
        EXPECT_EQ(!model->collected().empty(), c.collects) << c.name;
        // Uncollects after each case so the next one starts from an empty bin.
        if (!model->collected().empty()) model->uncollect(model->collected().front().id);
    }

    // Detached since the drag began: the folder's listing no longer holds the file.
    const std::unique_ptr<QMimeData> stale = collectOf(aTxt);
    // Applying a listing with no entries to docs detaches a.txt; the remap and dropped set are
    // passed on so the model follows the tree.
    const hv::RefreshResult r = model->tree().applyListing(hv::DirectoryListing{{}, true}, docs);
    model->applyRefresh(r.remap, r.dropped);
    EXPECT_FALSE(model->tree().isAttached(aTxt));
    EXPECT_TRUE(DragPayload::dropOnBin(*stale, *model));
    runPendingSteps();
    EXPECT_TRUE(model->collected().empty());
}

TEST_F(DragPayloadDropTest, AModelGoneBeforeTheStepIsLeftAlone) {
    EXPECT_TRUE(DragPayload::dropOnBin(*collectOf(docs), *model));
    // The model is destroyed before the posted step runs; that step must notice and do nothing, so
    // the test passes when nothing crashes.
    model.reset();
    runPendingSteps(); // must not touch the destroyed model
}

} // namespace
