/*
 * Tests the zoom script in two layers: the static helpers of ZoomSequence that split a script into
 * steps, read the step interval, parse each step and resolve paths; and a ZoomSequenceRunner that
 * plays a script against a report and an app. The runner takes its script from HV_ZOOM_SEQUENCE
 * and its interval in seconds from HV_ZOOM_INTERVAL, as set in a fake environment. Its steps run
 * on a fake scheduler, so each test moves time forward by hand and checks the report after each
 * step.
 */
#include "report/ZoomSequence.h"
#include "ReportFixture.h"
#include "fakes/FakeEnvironment.h"
#include "fakes/ModelHarness.h"
#include "report/ZoomSequenceRunner.h"

#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>

using hv::ZoomSequence;
using Kind = ZoomSequence::Kind;
using std::chrono::milliseconds;

// Empty pieces are dropped, but the pieces that remain are not trimmed, so " b" keeps its space.
TEST(ZoomScript, StepsAndIntervalAreReadAsWritten) {
    EXPECT_TRUE(ZoomSequence::split("").empty());
    EXPECT_TRUE(ZoomSequence::split(";;").empty());
    EXPECT_EQ(ZoomSequence::split(";a; b;;..;"), (std::vector<QString>{"a", " b", ".."}));

    // The interval never goes through the user's locale, whatever it is.
    const QLocale before;
    // With a German default locale, a locale-aware parse would take "0,5" as half a second; the
    // cases expect it to be refused.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Both the C locale and QLocale's default are saved first and restored after the loop, since
    // they are process-wide and would leak into later tests.
    const std::string cBefore = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // where installed; QLocale's default is German regardless
    struct Case {
        std::optional<QByteArray> text;
        milliseconds interval;
    };
    // Text that is not a plain number falls back to 2000 ms, as a missing or empty value does:
    // this includes surrounding spaces, a unit suffix, a comma, inf, nan and the out-of-range
    // 1e300. A negative value gives 0, and an exponent or a leading plus is accepted, so "1e-1"
    // gives 100 ms.
    const Case cases[] = {
        {std::nullopt, milliseconds(2000)},        {QByteArray(""), milliseconds(2000)},
        {QByteArray("0.5"), milliseconds(500)},    {QByteArray(" 0.5"), milliseconds(2000)},
        {QByteArray("0.5 "), milliseconds(2000)},  {QByteArray("0.5s"), milliseconds(2000)},
        {QByteArray("0,5"), milliseconds(2000)},   {QByteArray("-1"), milliseconds(0)},
        {QByteArray("3"), milliseconds(3000)},     {QByteArray("1e-1"), milliseconds(100)},
        {QByteArray("inf"), milliseconds(2000)},   {QByteArray("nan"), milliseconds(2000)},
        {QByteArray("1e300"), milliseconds(2000)}, {QByteArray("+0.25"), milliseconds(250)},
        {QByteArray("+-1"), milliseconds(2000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text->toStdString() : "missing");
        EXPECT_EQ(ZoomSequence::interval(c.text), c.interval);
    }
    std::setlocale(LC_NUMERIC, cBefore.c_str());
    QLocale::setDefault(before);
}

TEST(ZoomScript, StepsAreCommandsOnlyWhenSpelledExactly) {
    struct Case {
        QString text;
        ZoomSequence::Step step;
    };
    // A command is recognised only when spelled exactly, so "!Hidden" and " .." fall through to an
    // open step that carries the whole text as its path. Note that "!delete" maps to Kind::empty.
    const Case cases[] = {
        {"..", {Kind::zoomOut, {}}},
        {"!quickadmin", {Kind::quickAdmin, {}}},
        {"?big/deep", {Kind::hover, "big/deep"}},
        {"!attention", {Kind::attention, {}}},
        {"!congrats", {Kind::congrats, {}}},
        {"!home", {Kind::home, {}}},
        {"!rescan", {Kind::rescan, {}}},
        {"!smaller", {Kind::smaller, {}}},
        {"!hidden", {Kind::hidden, {}}},
        {"!delete", {Kind::empty, {}}},
        {"+docs", {Kind::collect, "docs"}},
        {"-docs", {Kind::uncollect, "docs"}},
        {"!Hidden", {Kind::open, "!Hidden"}},
        {" ..", {Kind::open, " .."}},
        {"big/deep", {Kind::open, "big/deep"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ZoomSequence::parse(c.text), c.step);
    }
}

TEST(ZoomScript, PathsResolveToTheDeepestNodeReached) {
    using Spec = hv::test::Spec;
    // "Café" stored decomposed (e + combining acute), asked for precomposed.
    const std::string decomposed = "Cafe\xCC\x81";
    // Tree: a/b/c/d, a folder named "Café" whose é is stored decomposed and which holds "menu",
    // and a file f.
    const auto tree = hv::test::buildTree(
        "/t", Spec::dir("", {Spec::dir("a", {Spec::dir("b", {Spec::dir("c", {Spec::file("d", 1)})})}),
                             Spec::dir(decomposed, {Spec::file("menu", 2)}), Spec::file("f", 3)}));
    const hv::NodeRef root = tree->root();
    struct Case {
        QString path;
        std::string expected; // relative to the root
    };
    // Resolution stops at the last name that matched, ignores empty names from repeated slashes,
    // and matches names after Unicode normalisation but not case.
    const Case cases[] = {
        {"a/b/c/d", "a/b/c/d"},
        {"a/b/x/d", "a/b"}, // the third of four names matches nothing
        {"//a//b/", "a/b"},
        {"x", ""},
        {"A", ""}, // case-sensitive
        {QString::fromUtf8("Caf\xC3\xA9/menu"), decomposed + "/menu"},
        {"f/g", "f"}, // a file has no children
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // An empty expected path stands for the starting node itself.
        const hv::NodeRef want = c.expected.empty() ? root : hv::test::at(*tree, c.expected);
        EXPECT_EQ(ZoomSequence::resolve(*tree, root, c.path), want);
    }
    // Paths start at the given node.
    EXPECT_EQ(ZoomSequence::resolve(*tree, hv::test::at(*tree, "a"), "b/c"), hv::test::at(*tree, "a/b/c"));
}

namespace {

class ZoomRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = harness.make();
        report = fixture.folderReport();
    }
    // Each call builds a fresh runner, which replaces and destroys any earlier one; an interval is
    // set only when one is given.
    void play(const QByteArray& script, std::optional<QByteArray> interval = std::nullopt) {
        environment.set("HV_ZOOM_SEQUENCE", script);
        if (interval) environment.set("HV_ZOOM_INTERVAL", *interval);
        // The callback counts the attention requests that "!attention" steps make.
        runner = std::make_unique<hv::ZoomSequenceRunner>(report, app.get(), *fixture.scheduler,
                                                          [this] { ++attentions; });
        runner->start(environment);
    }
    void advance(int ms) { fixture.scheduler->advance(milliseconds(ms)); }
    [[nodiscard]] hv::NodeRef at(const std::string& path) const { return hvtest::at(*report, path); }

    hvtest::ModelHarness harness;
    hvtest::ReportFixture fixture;
    hvtest::FakeEnvironment environment;
    std::unique_ptr<hv::AppModel> app;
    std::shared_ptr<hv::ReportModel> report;
    std::unique_ptr<hv::ZoomSequenceRunner> runner;
    int attentions = 0;
};

} // namespace

// With the default interval, even the first step waits 2000 ms: at 1999 ms the focus is still the
// root.
TEST_F(ZoomRunTest, EachStepWaitsItsIntervalAndTheLastEndsTheRun) {
    play("big;..;!hidden");
    advance(1999);
    EXPECT_EQ(report->focus(), report->tree().root());
    advance(1);
    EXPECT_EQ(report->focus(), at("big"));
    advance(2000);
    EXPECT_EQ(report->focus(), report->tree().root());
    EXPECT_FALSE(report->showsHiddenInfo());
    advance(2000);
    EXPECT_TRUE(report->showsHiddenInfo());
    EXPECT_FALSE(runner->isRunning());
    // After the last step, the runner leaves nothing queued on the scheduler.
    EXPECT_EQ(fixture.scheduler->pendingCount(), 0);
}

// After the loop the runner is restarted with the variable unset, which must not start a run
// either.
TEST_F(ZoomRunTest, NothingRunsWithoutSteps) {
    for (const QByteArray& script : {QByteArray(""), QByteArray(";;")}) {
        play(script);
        EXPECT_FALSE(runner->isRunning());
    }
    environment.unset("HV_ZOOM_SEQUENCE");
    runner->start(environment);
    EXPECT_FALSE(runner->isRunning());
}

TEST_F(ZoomRunTest, StepsActOnTheReportAndTheApp) {
    // An interval of 0.001 s gives 1 ms per step, so each advance(1) runs exactly one step.
    play("?big;+big;!congrats;-big;docs/a.txt;!smaller;!attention;!Hidden", "0.001");
    advance(1);
    EXPECT_EQ(report->chartHover(), hv::SegmentKey::node(at("big")));
    advance(1);
    ASSERT_EQ(report->collected().size(), 1u);
    advance(1);
    EXPECT_EQ(app->congratulations(), std::optional<uint64_t>(10'700'000'000));
    advance(1);
    EXPECT_TRUE(report->collected().empty());
    advance(1); // a file is not opened
    EXPECT_EQ(report->focus(), report->tree().root());
    // The focus is moved to "small" by hand so that the "!smaller" step has a group of small files
    // to page into.
    report->navigate(at("small"), std::nullopt, true);
    advance(1); // the six tiny files of "small" are one group; its page starts at the largest of them
    EXPECT_EQ(report->focus(), at("small"));
    EXPECT_TRUE(report->subsetStart().has_value());
    advance(1);
    EXPECT_EQ(attentions, 1);
    advance(1); // a capitalised command is a path: it resolves to the focus and leaves the page
    EXPECT_EQ(report->subsetStart(), std::nullopt);
    EXPECT_FALSE(runner->isRunning());
}

TEST_F(ZoomRunTest, ACancelledRunNeverRunsItsRemainingSteps) {
    play("+docs;big;!delete;!home");
    advance(2000);
    ASSERT_EQ(report->collected().size(), 1u);
    runner->cancel();
    advance(60'000);
    EXPECT_EQ(report->focus(), report->tree().root());
    EXPECT_EQ(report->deletionPhase(), hv::ReportModel::DeletionPhase::idle());
    EXPECT_EQ(fixture.scheduler->pendingCount(), 0);

    // A runner that goes away with its page takes its steps along.
    play("+docs;!delete");
    // Destroying the runner before its steps are due must drop them, so the "!delete" step never
    // starts a deletion.
    runner.reset();
    advance(60'000);
    EXPECT_EQ(report->deletionPhase(), hv::ReportModel::DeletionPhase::idle());
}

TEST_F(ZoomRunTest, AReportThatIsGoneEndsTheRun) {
    play("big;..");
    const std::weak_ptr<hv::ReportModel> weak = report;
    report.reset();
    // The weak pointer expiring shows that the runner keeps no owning reference to the report; its
    // next step finds the report gone and ends the run.
    ASSERT_TRUE(weak.expired());
    advance(10'000);
    EXPECT_FALSE(runner->isRunning());
}
