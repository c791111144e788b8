/*
 * Test doubles and a gtest fixture for running hv::AppShell on fakes, with the order of launch
 * steps made visible. Each recording double appends a fixed line to one shared CallLog when the
 * shell calls it, so a test can compare the log with an expected sequence. ShellTest::services()
 * puts these doubles, the ModelHarness fakes and some counters into a ShellServices. The model is
 * built only when the shell calls the model factory, which logs "model" and keeps the result in
 * `model`. So launch() has to run before addReport or addReportModel, because both dereference
 * `model`.
 */
#pragma once

#include "TestSupport.h"
#include "fakes/FakeDisk.h"
#include "fakes/FakeReport.h"
#include "fakes/ModelHarness.h"
#include "kit/KitFixture.h"
#include "platform/BackgroundPool.h"
#include "platform/CrashReporting.h"
#include "platform/LaunchRecord.h"
#include "platform/NullUpdateService.h"
#include "platform/ShareSuggestions.h"
#include "platform/ShutdownParticipant.h"
#include "report/ReportModel.h"
#include "shell/AppShell.h"
#include "shell/PlaceholderPages.h"
#include "shell/QuitPrompter.h"
#include "shell/QuitWarning.h"

#include <QApplication>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hvtest {

/// Every launch step and service call as one line, in order.
using CallLog = std::vector<std::string>;

// Logs "launch record" on each call and ignores the time it is given.
struct RecordingLaunchRecord final : hv::LaunchRecord {
    explicit RecordingLaunchRecord(CallLog& log) : log(log) {}
    void recordLaunch(const QDateTime&) override { log.push_back("launch record"); }
    // Held by reference, so the log must outlive the double.
    CallLog& log;
};

struct RecordingCrashReporting final : hv::CrashReporting {
    explicit RecordingCrashReporting(CallLog& log) : log(log) {}
    void configure() override { log.push_back("crash reporting"); }
    // Reports itself unconfigured even after configure(), and recordError drops its arguments.
    // Only the configure call is logged.
    [[nodiscard]] bool isConfigured() const override { return false; }
    void recordError(const QString&, const QString&) override {}
    CallLog& log;
};

// Logs start and checkForUpdates but not checkInBackground. The automatic-check and
// automatic-download switches are plain state that the shell or a test can flip and read back.
struct RecordingUpdater final : hv::UpdateService {
    explicit RecordingUpdater(CallLog& log) : log(log) {}
    void start() override { log.push_back("updater"); }
    void checkForUpdates() override { log.push_back("check for updates"); }
    void checkInBackground() override {}
    [[nodiscard]] bool canCheckForUpdates() const override { return true; }
    [[nodiscard]] std::optional<QUrl> feedUrl() const override { return std::nullopt; }
    [[nodiscard]] bool automaticallyChecks() const override { return checks; }
    void setAutomaticallyChecks(bool on) override { checks = on; }
    [[nodiscard]] bool automaticallyDownloads() const override { return downloads; }
    void setAutomaticallyDownloads(bool on) override { downloads = on; }
    // Only a test changes updateRequired. Set it before launch() so the shell reads it during the
    // launch sequence.
    [[nodiscard]] bool isUpdateRequired() const override { return updateRequired; }
    CallLog& log;
    bool checks = true;
    bool downloads = true;
    bool updateRequired = false;
};

// Logs "share" on appDidLaunch and ignores didRecover. The enabled switch is plain state.
struct RecordingShareSuggestions final : hv::ShareSuggestions {
    explicit RecordingShareSuggestions(CallLog& log) : log(log) {}
    void appDidLaunch() override { log.push_back("share"); }
    void didRecover(uint64_t, bool) override {}
    [[nodiscard]] bool suggestionsEnabled() const override { return enabled; }
    void setSuggestionsEnabled(bool on) override { enabled = on; }
    CallLog& log;
    bool enabled = true;
};

/// Answers quit warnings from a list ("Quit Anyway" when it runs out) and keeps what it was shown.
struct ScriptedPrompter final : hv::QuitPrompter {
    // Records the warning, then opens a window in which revise() is accepted while whileShown
    // runs. After that it decides the answer. A revision to no warning answers true and leaves the
    // scripted list alone. Otherwise it takes the front answer, or true once the list is empty.
    // With answers {false}, the first prompt returns false and empties the list, and the second
    // returns true.
    [[nodiscard]] bool quitAnyway(const hv::QuitWarning& warning) override {
        shown.push_back(warning);
        asking = true;
        closedForNothingAtStake = false;
        // std::exchange clears whileShown before calling it, so the callback runs at most once. A
        // callback that sets a new whileShown arms it for the following prompt and does not re-run
        // it for this one.
        if (const std::function<void()> meanwhile = std::exchange(whileShown, nullptr)) meanwhile();
        asking = false;
        // This check comes before the answers, so a prompt closed this way consumes no scripted
        // answer.
        if (closedForNothingAtStake) return true;
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    void revise(const std::optional<hv::QuitWarning>& warning) override {
        // Outside an open prompt a revision is dropped. `revisions` therefore holds only those
        // that arrive from inside whileShown.
        if (!asking) return;
        revisions.push_back(warning);
        if (!warning) closedForNothingAtStake = true;
    }
    std::vector<bool> answers;
    std::vector<hv::QuitWarning> shown;
    /// Runs once while the next prompt is open, before it is answered.
    std::function<void()> whileShown;
    /// What the open prompt was told to show instead (none: it closed as "Quit Anyway").
    std::vector<std::optional<hv::QuitWarning>> revisions;

private:
    // True only while whileShown runs inside quitAnyway.
    bool asking = false;
    bool closedForNothingAtStake = false;
};

/// The app's pages, each build logged.
struct RecordingPages final : hv::PageFactory {
    // Each method logs its build and then forwards to PlaceholderPages, returning what that gives
    // back.
    explicit RecordingPages(CallLog& log) : log(log) {}
    [[nodiscard]] std::unique_ptr<QWidget> sourcesPage(hv::AppModel& model) override {
        log.push_back("page: sources");
        return pages.sourcesPage(model);
    }
    [[nodiscard]] std::unique_ptr<QWidget> reportPage(hv::AppModel& model, std::shared_ptr<hv::Source> source,
                                                      std::shared_ptr<hv::ReportHandle> report) override {
        // The logged line ends with the source's id, so tests can tell which source's report was
        // built. `source` must be non-null here, because it is read before being moved on.
        log.push_back("page: report " + source->id());
        return pages.reportPage(model, std::move(source), std::move(report));
    }
    // The log line is the same whether or not PlaceholderPages accepts the report. The bool is
    // passed through unchanged.
    [[nodiscard]] bool showReport(QWidget& page, std::shared_ptr<hv::ReportHandle> report) override {
        log.push_back("page: new report");
        return pages.showReport(page, std::move(report));
    }
    [[nodiscard]] std::unique_ptr<QWidget> updateRequiredPage(hv::AppModel& model) override {
        log.push_back("page: update required");
        return pages.updateRequiredPage(model);
    }
    CallLog& log;
    hv::PlaceholderPages pages;
};

// Counts shutDown calls, so a test can check that the participant ran and how often.
struct RecordingShutdown final : hv::ShutdownParticipant {
    void shutDown() override { ++calls; }
    int calls = 0;
};

/// An AppShell on fakes; the model is made by the launch sequence from `harness`.
class ShellTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // A single volume at "/", so the model starts from one known volume.
        harness.volumes->setVolumes({FakeVolumeList::volume("/", "Root")});
        harness.fakeDiskReports = true; // the trees here are made up
    }
    void TearDown() override {
        // The shell goes first. The DeferredDelete pass then destroys objects scheduled with
        // deleteLater, including any queued while the shell was torn down, before the base
        // fixture's teardown runs.
        shell.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KitTest::TearDown();
    }

    hv::ShellServices services() {
        hv::ShellServices s;
        // Each call logs "model", builds fresh ModelServices from the harness and swaps in the
        // fixture's pool when one is set. It also replaces applyAppearance with a logger and
        // stores the new model in `model`, replacing any earlier one. The fixture owns the model;
        // the shell gets a reference.
        s.model = [this]() -> hv::AppModel& {
            log.push_back("model");
            hv::ModelServices m = harness.services();
            if (pool) m.pool = pool;
            m.applyAppearance = [this](AppAppearance) { log.push_back("appearance"); };
            model = std::make_unique<hv::AppModel>(std::move(m));
            return *model;
        };
        s.environment = harness.environment;
        s.scheduler = harness.scheduler;
        s.clock = harness.clock;
        s.accessProbe = harness.access;
        s.launchRecord = std::make_shared<RecordingLaunchRecord>(log);
        s.crashReporting = std::make_shared<RecordingCrashReporting>(log);
        // The updater and the prompter are the fixture's own instances, so tests can script them
        // before launch and inspect them afterwards. The other recording doubles are created anew
        // on each services() call.
        s.updater = updater;
        s.shareSuggestions = std::make_shared<RecordingShareSuggestions>(log);
        s.quitPrompter = prompter;
        s.pages = std::make_shared<RecordingPages>(log);
        s.shutdown = {shutdown};
        // Counts requests to leave the event loop instead of leaving it.
        s.exitEventLoop = [this] { ++exits; };
        s.crash = [](const QString&) {};
        // Always returns the lower bound, which makes random choices repeatable.
        s.random = [](int low, int) { return low; };
        return s;
    }
    /// A shell that has run its launch sequence and its first turn of the event loop.
    hv::AppShell& launch() {
        shell = std::make_unique<hv::AppShell>(services());
        shell->finishLaunching();
        // Work the shell posted during finishLaunching is handled here, before the test inspects
        // anything.
        QCoreApplication::processEvents();
        return *shell;
    }
    std::shared_ptr<FakeReport> addReport(const std::string& id) {
        auto report = std::make_shared<FakeReport>();
        // Needs launch() first, since `model` is null until the shell has asked for it. Any report
        // already stored under `id` is replaced.
        model->reports()[id] = report;
        return report;
    }
    /// A real report model for the source `id` (which must exist) on the harness's clock and scheduler, over
    /// a small tree: docs/ (a.txt 8000), b.bin 2000.
    std::shared_ptr<hv::ReportModel> addReportModel(const std::string& id) {
        using Spec = hv::test::Spec;
        auto tree = hv::test::buildTree(
            id, Spec::dir("", {Spec::dir("docs", {Spec::file("a.txt", 8000)}), Spec::file("b.bin", 2000)}));
        hv::ModelServices made = harness.services();
        // The scheduler and clock are set again from the harness, so the report's timing follows
        // the same fakes the test drives.
        made.scheduler = harness.scheduler;
        made.clock = harness.clock;
        // dynamic_pointer_cast gives null if the factory made something other than a ReportModel.
        // That null is stored and returned as it is.
        auto report = std::dynamic_pointer_cast<hv::ReportModel>(
            FakeDiskReportFactory().make(made, model->source(id), std::move(tree)));
        model->reports()[id] = report;
        return report;
    }

    ModelHarness harness;
    /// The model's pool when set (tests that hold its saves back).
    std::shared_ptr<hv::BackgroundPool> pool;
    CallLog log;
    // `log` is declared above these members, so it is constructed before the doubles that bind to
    // it here.
    std::shared_ptr<RecordingUpdater> updater = std::make_shared<RecordingUpdater>(log);
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    std::shared_ptr<RecordingShutdown> shutdown = std::make_shared<RecordingShutdown>();
    // The number of exitEventLoop calls.
    int exits = 0;
    std::unique_ptr<hv::AppModel> model;
    // Declared after `model`, so on fixture destruction the shell is destroyed before the model it
    // holds a reference to. TearDown also resets it explicitly.
    std::unique_ptr<hv::AppShell> shell;
};

} // namespace hvtest
