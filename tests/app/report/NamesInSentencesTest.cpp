// A name inside a sentence is isolated from it: a name that begins in a right-to-left script neither turns
// the sentence around nor takes the sentence's direction, wherever the model puts one into a text.
#include "ReportFixture.h"
#include "fakes/EventWait.h"

#include "model/AdminRunner.h"
#include "model/DisplayText.h"
#include "report/CSVExporter.h"
#include "report/ItemContextMenu.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

using hv::DeletionMode;
using hvtest::ReportFixture;
using Spec = ReportFixture::Spec;
using namespace std::chrono_literals;

namespace {

// Hebrew first; Arabic with digits at its end; an emoji before Hebrew; digits, an arrow and Latin; Latin.
const char* const kNames[] = {"ארכיון 🎬 accountant, kept", "أرشيف 2024", "🎬 סרטים", "2560x1440 ← shot",
                              "plain.txt"};

using Sentences = std::vector<std::pair<const char*, QString>>;

// Every text the report model and its helpers make around `name`: the root folder and a folder in it are
// called so, and the dropped paths end in it.
Sentences sentencesAround(const std::string& name) {
    ReportFixture fixture;
    const std::string root = "/data/" + name;
    auto model = fixture.folderReport(
        root, Spec::dir("", {Spec::dir(name, {Spec::file("a.bin", 1000)}), Spec::file("other.bin", 10)}));
    const hv::NodeRef folder = hvtest::at(*model, name);
    Sentences out;
    const auto notice = [&] { return model->notice().value_or(QString()); };

    model->collect(model->tree().root());
    out.emplace_back("refusal", notice());
    fixture.goneFromDisk->insert(root + "/" + name);
    model->collect(folder);
    out.emplace_back("gone at collect", notice());
    fixture.goneFromDisk->clear();
    model->collectDroppedPath("/elsewhere/" + name);
    out.emplace_back("dropped from elsewhere", notice());
    model->collectDroppedPath(root + "/new " + name);
    out.emplace_back("dropped, newer than the scan", notice());
    out.emplace_back("share of the parent", model->legendSummary(folder).value_or(QString()));
    for (const hv::ItemContextMenu::Entry& entry : hv::ItemContextMenu::entries(*model, folder, {}))
        if (!entry.name.isEmpty()) out.emplace_back("item menu", entry.title);
    try {
        (void)hv::AdminRunner::pathsFileText({"/data/two\nlines/" + name});
    } catch (const hv::AdminRunner::Failure& failure) {
        out.emplace_back("administrator scan", failure.description());
    }

    fixture.deleter->leftInPlace[root + "/" + name] = 2;
    model->collect(folder);
    model->startDeletion(DeletionMode::permanent);
    fixture.scheduler->advance(3s);
    EXPECT_TRUE(hvtest::processEventsUntil(
        [&] { return model->deletionPhase().is(hv::ReportModel::DeletionPhase::Case::finished); }));
    out.emplace_back("left in place", notice());
    return out;
}

TEST(NamesInSentencesTest, EveryNameIsIsolatedAndTheSentenceKeepsItsDirection) {
    for (const char* name : kNames) {
        const QString isolated = QChar(0x2068) + QString::fromUtf8(name) + QChar(0x2069);
        EXPECT_EQ(hv::DisplayText::isolated(QString::fromUtf8(name)), isolated);
        const Sentences sentences = sentencesAround(name);
        EXPECT_EQ(sentences.size(), 9u) << name;
        for (const auto& [where, text] : sentences) {
            SCOPED_TRACE(std::string(where) + ": " + text.toStdString());
            // The name or the path ending in it, isolated whole; the English sentence reads left to right.
            EXPECT_TRUE(text.contains(QString::fromUtf8(name) + QChar(0x2069)));
            EXPECT_EQ(text.count(QChar(0x2068)), 1);
            EXPECT_EQ(text.count(QChar(0x2069)), 1);
            EXPECT_FALSE(text.isRightToLeft());
        }
    }
}

// A window title is no sentence: a name goes in as it is, isolated only where it holds right-to-left text,
// whose direction would otherwise take the title's quotes and words along.
TEST(NamesInSentencesTest, ATitleIsolatesOnlyANameThatRunsRightToLeft) {
    const struct {
        const char* name;
        bool isolated;
    } cases[] = {
        {"ארכיון 🎬 accountant, kept", true}, {"أرشيف 2024", true}, {"🎬 סרטים", true},
        {"2560x1440 ← shot", false},         {"plain.txt", false}, {"home", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const QString title = hv::CSVExporter::dialogTitle(name);
        EXPECT_EQ(
            title,
            QStringLiteral("Export “%1” to CSV").arg(c.isolated ? hv::DisplayText::isolated(name) : name));
        EXPECT_FALSE(title.isRightToLeft());
    }
}

} // namespace
