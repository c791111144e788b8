/*
 * Tests the report's back and forward commands against focus, pages of small items, the
 * hidden-space view and the back stack. The table test gives each case a fresh fixture and a tree
 * with small top-level files. Each case is arranged, then `backStep` is checked before `back`
 * runs, and the result is compared by focus, page, hidden view and the back stack's foci. The
 * forward test checks that forward without forward history changes nothing and emits nothing, then
 * that it works once a back has made that history.
 */
#include "report/ReportHistory.h"
#include "ReportFixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using hv::NodeRef;
using hv::ReportModel;
using hv::ReportHistory::BackStep;
using hvtest::at;

namespace {

using Place = ReportModel::Place;

// Back from the states the toolbar meets, decided at the moment of the command.
TEST(ReportHistoryTest, BackLeavesTheTopUndoesTheHiddenViewOrPageOrZoomsOut) {
    // One row: how to arrange the model, the back step expected at the moment of the command, and
    // the state `back` should leave.
    struct Case {
        const char* name;
        std::function<void(ReportModel&)> arrange;
        BackStep step;
        bool wentToSources;
        std::string focusAfter; // relative to the root
        bool pageAfter;
        bool hiddenAfter;
        std::vector<std::string> backAfter; // foci of the back stack
    };
    const std::vector<Case> cases = {
        {"the top of a report with back history still goes to the sources",
         [](ReportModel& m) {
             // Both moves are recorded, so the back stack holds two places, and going to the
             // sources leaves both in place.
             m.navigate(at(m, "big"), std::nullopt, true);
             m.navigate(m.tree().root(), std::nullopt, true);
         },
         BackStep::sources,
         true,
         "",
         false,
         false,
         {"", "big"}},
        {"the hidden space shown at the root without history turns it off and stays",
         [](ReportModel& m) { m.setShowsHiddenInfo(true); },
         BackStep::goBack,
         false,
         "",
         false,
         false,
         {}},
        {"a page of small items at the root without history is left, and that is recorded",
         [](ReportModel& m) {
             // An unrecorded move that opens the page at s1; the asserts make sure this case
             // really starts on a page with no history.
             m.navigate(m.tree().root(), at(m, "s1"), false);
             ASSERT_TRUE(m.subsetStart());
             ASSERT_TRUE(m.backStack().empty());
         },
         BackStep::zoomOut,
         false,
         "",
         false,
         false,
         {""}},
        {"a subfolder without history moves to its parent, recorded",
         [](ReportModel& m) { m.navigate(at(m, "big/deep"), std::nullopt, false); },
         BackStep::zoomOut,
         false,
         "big",
         false,
         false,
         {"big/deep"}},
        {"a subfolder with history returns to the last place",
         [](ReportModel& m) {
             m.navigate(at(m, "docs"), std::nullopt, true);
             m.navigate(at(m, "big/deep"), std::nullopt, true);
         },
         BackStep::goBack,
         false,
         "docs",
         false,
         false,
         {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hvtest::ReportFixture fixture;
        // A page of small items at the root needs small files at the top level.
        using Spec = hv::test::Spec;
        // Top-level s1 to s3 of 10 bytes let the root itself show a page of small items; the
        // standard tree has small files only inside "small".
        const Spec spec = Spec::dir("", {Spec::dir("big", {Spec::dir("deep", {Spec::file("x.bin", 50000)}),
                                                           Spec::file("y.bin", 30000)}),
                                         Spec::dir("docs", {Spec::file("a.txt", 8000)}), Spec::file("s1", 10),
                                         Spec::file("s2", 10), Spec::file("s3", 10)});
        std::shared_ptr<ReportModel> model = fixture.folderReport("/data/proj", spec);
        c.arrange(*model);
        EXPECT_EQ(hv::ReportHistory::backStep(*model), c.step);
        int sources = 0;
        // The callback counts how often `back` hands over to the sources.
        hv::ReportHistory::back(*model, [&] { ++sources; });
        EXPECT_EQ(sources, c.wentToSources ? 1 : 0);
        // An empty relative path stands for the root.
        const NodeRef expected = c.focusAfter.empty() ? model->tree().root() : at(*model, c.focusAfter);
        EXPECT_EQ(model->focus(), expected);
        EXPECT_EQ(model->subsetStart().has_value(), c.pageAfter);
        EXPECT_EQ(model->showsHiddenInfo(), c.hiddenAfter);
        std::vector<NodeRef> back;
        for (const std::string& p : c.backAfter)
            back.push_back(p.empty() ? model->tree().root() : at(*model, p));
        std::vector<NodeRef> actual;
        for (const Place& place : model->backStack())
            actual.push_back(place.node);
        EXPECT_EQ(actual, back);
    }
}

TEST(ReportHistoryTest, ForwardWithoutForwardHistoryDoesNothingAtAll) {
    hvtest::ReportFixture fixture;
    std::shared_ptr<ReportModel> model = fixture.folderReport();
    model->navigate(at(*model, "big"), std::nullopt, true);
    EXPECT_FALSE(hv::ReportHistory::canGoForward(*model));
    // The spies start after the recorded move, so they count only what `forward` emits.
    QSignalSpy forward(model.get(), &ReportModel::forwardStackChanged);
    QSignalSpy focus(model.get(), &ReportModel::focusChanged);
    hv::ReportHistory::forward(*model);
    EXPECT_EQ(model->focus(), at(*model, "big"));
    EXPECT_EQ(forward.count(), 0);
    EXPECT_EQ(focus.count(), 0);

    // No sources callback is given, because with back history this step returns to the previous
    // place and creates forward history.
    hv::ReportHistory::back(*model, {});
    ASSERT_TRUE(hv::ReportHistory::canGoForward(*model));
    hv::ReportHistory::forward(*model);
    EXPECT_EQ(model->focus(), at(*model, "big"));
}

} // namespace
