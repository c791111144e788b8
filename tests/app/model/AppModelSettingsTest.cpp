/*
 * Checks how AppModel reads, writes and reacts to its preferences through a ModelHarness with
 * in-memory preferences, a fake environment, fake volumes and a scan store. The start-up test
 * walks a table of stored values plus an optional HV_DELETION_MODE, builds a fresh harness for
 * each row, and compares every getter with an Expected. The other tests cover setters that write
 * on every call but notify only on change, the grid rule, the removal and pruning of saved scans,
 * live updaters, queries across held reports, and parsing of recoveredSince. The fixture resets
 * ByteSize's process-wide default base, because setting binary sizes changes it.
 */
#include "base/ByteSize.h"
#include "fakes/FakeReport.h"
#include "fakes/InertLiveUpdater.h"
#include "fakes/ModelHarness.h"
#include "fakes/SavedScans.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using hv::AppModel;
using hv::DeletionMode;
using hv::Source;
using hvtest::ModelHarness;

namespace {

// The defaults are the values expected when nothing is stored; each case changes only the fields
// it affects.
struct Expected {
    DeletionMode deletionMode = DeletionMode::moveToTrash;
    AppAppearance appearance = AppAppearance::Dark;
    bool showsCongratulations = true;
    bool usesBinarySizes = false;
    AppModel::VolumesLayout layout = AppModel::VolumesLayout::grid;
    bool updatesLive = true;
    bool remembersScans = true;
    uint64_t recoveredBytes = 0;
};

struct SettingsCase {
    const char* name;
    QMap<QString, QVariant> stored;
    // nullopt leaves the variable unset, which differs from a case that sets it to an empty
    // string.
    std::optional<QByteArray> environment; // HV_DELETION_MODE
    Expected expected;
};

class AppModelSettings : public ::testing::Test {
protected:
    // The ByteSize default base is global, so resetting it to 1000 stops a binary-size case from
    // leaking into later tests.
    void TearDown() override { hv::ByteSize::setDefaultBase(1000); }
};

TEST_F(AppModelSettings, StartUpReadsEachPreferenceByItsRules) {
    // Applies change to a default Expected, so each row names only the fields where it differs.
    const auto e = [](auto change) {
        Expected x;
        change(x);
        return x;
    };
    // By these rows, the environment overrides the stored deletion mode only when it is exactly
    // permanent or moveToTrash; other text, including the empty string, falls through to the
    // stored key. Appearance and layout accept exact lower-case text only, and anything else gives
    // Dark or grid.
    const SettingsCase cases[] = {
        {"defaults", {}, std::nullopt, {}},
        {"environment permanent beats stored moveToTrash",
         {{"deletionMode", "moveToTrash"}},
         "permanent",
         e([](Expected& x) { x.deletionMode = DeletionMode::permanent; })},
        {"environment moveToTrash beats stored permanent",
         {{"deletionMode", "permanent"}},
         "moveToTrash",
         {}},
        {"unknown environment falls through to the key",
         {{"deletionMode", "permanent"}},
         "Permanent",
         e([](Expected& x) { x.deletionMode = DeletionMode::permanent; })},
        {"set but empty environment falls through", {{"deletionMode", "permanent"}}, "", e([](Expected& x) {
             x.deletionMode = DeletionMode::permanent;
         })},
        {"unknown stored mode", {{"deletionMode", "shred"}}, std::nullopt, {}},
        {"appearance light", {{"appearance", "light"}}, std::nullopt, e([](Expected& x) {
             x.appearance = AppAppearance::Light;
         })},
        {"appearance system", {{"appearance", "system"}}, std::nullopt, e([](Expected& x) {
             x.appearance = AppAppearance::System;
         })},
        {"appearance Light is dark", {{"appearance", "Light"}}, std::nullopt, {}},
        {"appearance of another type is dark", {{"appearance", true}}, std::nullopt, {}},
        {"stored booleans",
         {{"showsCongratulations", false}, {"updatesLive", false}, {"remembersScans", false}},
         std::nullopt,
         e([](Expected& x) { x.showsCongratulations = x.updatesLive = x.remembersScans = false; })},
        {"booleans as INI text",
         {{"showsCongratulations", "false"}, {"updatesLive", "false"}, {"usesBinarySizes", "true"}},
         std::nullopt,
         e([](Expected& x) {
             // Booleans are read from bools or from the INI text true and false; other types and
             // words count as missing and keep their defaults.
             x.showsCongratulations = x.updatesLive = false;
             x.usesBinarySizes = true;
         })},
        {"booleans of another type count as missing",
         {{"showsCongratulations", 0}, {"updatesLive", "no"}, {"remembersScans", QStringList{"false"}}},
         std::nullopt,
         {}},
        {"binary sizes read leniently", {{"usesBinarySizes", "YES"}}, std::nullopt, e([](Expected& x) {
             // usesBinarySizes alone is read leniently: upper-case YES and the number 1 both turn
             // it on, while "nope" leaves it off.
             x.usesBinarySizes = true;
         })},
        {"binary sizes from a number", {{"usesBinarySizes", 1}}, std::nullopt, e([](Expected& x) {
             x.usesBinarySizes = true;
         })},
        {"binary sizes from other text", {{"usesBinarySizes", "nope"}}, std::nullopt, {}},
        {"layout list", {{"volumesLayout", "list"}}, std::nullopt, e([](Expected& x) {
             x.layout = AppModel::VolumesLayout::list;
         })},
        {"layout List is grid", {{"volumesLayout", "List"}}, std::nullopt, {}},
        {"recovered bytes drop the fraction", {{"recoveredBytes", 1234.9}}, std::nullopt, e([](Expected& x) {
             // The fraction is cut off, so 1234.9 reads as 1234. Negative values, infinity, NaN
             // and 1e20 read as 0; 1e20 is past the 64-bit maximum of about 1.8e19.
             x.recoveredBytes = 1234;
         })},
        {"recovered bytes from INI text",
         {{"recoveredBytes", "5000000000"}},
         std::nullopt,
         e([](Expected& x) { x.recoveredBytes = 5'000'000'000; })},
        {"negative recovered bytes read as 0", {{"recoveredBytes", -5.0}}, std::nullopt, {}},
        {"infinite recovered bytes read as 0", {{"recoveredBytes", "inf"}}, std::nullopt, {}},
        {"NaN recovered bytes read as 0", {{"recoveredBytes", std::nan("")}}, std::nullopt, {}},
        {"recovered bytes beyond 64 bits read as 0", {{"recoveredBytes", 1e20}}, std::nullopt, {}},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness h;
        // The preferences are replaced before make, so the model starts from this case's stored
        // map.
        h.preferences = std::make_shared<hv::MemoryPreferences>(c.stored);
        if (c.environment) h.environment->set("HV_DELETION_MODE", *c.environment);
        const auto model = h.make();
        EXPECT_EQ(model->deletionMode(), c.expected.deletionMode);
        EXPECT_EQ(model->appearance(), c.expected.appearance);
        EXPECT_EQ(model->showsCongratulations(), c.expected.showsCongratulations);
        EXPECT_EQ(model->usesBinarySizes(), c.expected.usesBinarySizes);
        // Reading the preference at start-up also sets the global base: 1024 when true, 1000
        // otherwise.
        EXPECT_EQ(hv::ByteSize::defaultBase(), c.expected.usesBinarySizes ? 1024 : 1000);
        EXPECT_EQ(model->volumesLayout(), c.expected.layout);
        EXPECT_EQ(model->updatesLive(), c.expected.updatesLive);
        EXPECT_EQ(model->remembersScans(), c.expected.remembersScans);
        EXPECT_EQ(model->recoveredBytes(), c.expected.recoveredBytes);
        EXPECT_EQ(model->page(), AppModel::Page::sources());
        EXPECT_EQ(model->sizeUnitsVersion(), 0);
        EXPECT_FALSE(model->congratulations());
        // Start-up writes no preference but the access answer.
        for (const char* key : {"deletionMode", "appearance", "showsCongratulations", "usesBinarySizes",
                                "volumesLayout", "updatesLive", "remembersScans", "recoveredBytes"})
            EXPECT_EQ(h.preferences->writeCount(key), 0) << key;
    }
}

// Assigning the current value still writes it, resets the base, and raises sizeUnitsVersion by one
// per call (1, then 2). usesBinarySizesChanged fires only when the value actually changes.
TEST_F(AppModelSettings, UsesBinarySizesAssignedItsValueStillWritesSetsBaseAndRaisesVersion) {
    ModelHarness h;
    const auto model = h.make();
    QSignalSpy binary(model.get(), &AppModel::usesBinarySizesChanged);
    QSignalSpy version(model.get(), &AppModel::sizeUnitsVersionChanged);
    hv::ByteSize::setDefaultBase(1024); // a stray base is put right by the assignment

    model->setUsesBinarySizes(false);
    EXPECT_EQ(binary.count(), 0);
    EXPECT_EQ(version.count(), 1);
    EXPECT_EQ(model->sizeUnitsVersion(), 1);
    EXPECT_EQ(h.preferences->writeCount("usesBinarySizes"), 1);
    EXPECT_EQ(h.preferences->boolValue("usesBinarySizes"), false);
    EXPECT_EQ(hv::ByteSize::defaultBase(), 1000);

    model->setUsesBinarySizes(true);
    EXPECT_EQ(binary.count(), 1);
    EXPECT_EQ(version.count(), 2);
    EXPECT_EQ(model->sizeUnitsVersion(), 2);
    EXPECT_EQ(hv::ByteSize::defaultBase(), 1024);
}

// For each setter, assigning the current value writes once and emits nothing. A new value writes a
// second time and emits once, and the stored form is lower-case text for enums and a bool for
// flags.
TEST_F(AppModelSettings, PreferenceSettersWriteOnEveryAssignmentAndNotifyOnlyOnChange) {
    ModelHarness h;
    const auto model = h.make();
    struct Setter {
        const char* key;
        std::function<void()> sameValue;
        std::function<void()> newValue;
        QVariant written;
        const char* signal;
    };
    AppModel& m = *model;
    const Setter setters[] = {
        {"deletionMode", [&] { m.setDeletionMode(DeletionMode::moveToTrash); },
         [&] { m.setDeletionMode(DeletionMode::permanent); }, "permanent", SIGNAL(deletionModeChanged())},
        {"appearance", [&] { m.setAppearance(AppAppearance::Dark); },
         [&] { m.setAppearance(AppAppearance::System); }, "system", SIGNAL(appearanceChanged())},
        {"showsCongratulations", [&] { m.setShowsCongratulations(true); },
         [&] { m.setShowsCongratulations(false); }, false, SIGNAL(showsCongratulationsChanged())},
        {"volumesLayout", [&] { m.setVolumesLayout(AppModel::VolumesLayout::grid); },
         [&] { m.setVolumesLayout(AppModel::VolumesLayout::list); }, "list", SIGNAL(volumesLayoutChanged())},
        {"updatesLive", [&] { m.setUpdatesLive(true); }, [&] { m.setUpdatesLive(false); }, false,
         SIGNAL(updatesLiveChanged())},
        {"remembersScans", [&] { m.setRemembersScans(true); }, [&] { m.setRemembersScans(false); }, false,
         SIGNAL(remembersScansChanged())},
    };
    for (const Setter& s : setters) {
        SCOPED_TRACE(s.key);
        // A new spy per row, found by its SIGNAL string, so counts from earlier rows do not carry
        // over.
        QSignalSpy spy(model.get(), s.signal);
        s.sameValue();
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(h.preferences->writeCount(s.key), 1);
        s.newValue();
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(h.preferences->writeCount(s.key), 2);
        EXPECT_EQ(h.preferences->value(s.key), s.written);
    }
    // The appearance is applied on every assignment, equal or not.
    EXPECT_EQ(h.applied, (std::vector<AppAppearance>{AppAppearance::Dark, AppAppearance::System}));
}

// With grid layout, three sources show the grid; the list layout hides it, and a fourth source
// hides it even under grid.
TEST_F(AppModelSettings, ShowsGridOnlyWithFewerThanFourSources) {
    ModelHarness h;
    h.volumes->setVolumes({hvtest::FakeVolumeList::volume("/", "root"),
                           hvtest::FakeVolumeList::volume("/a", "a"),
                           hvtest::FakeVolumeList::volume("/b", "b")});
    const auto model = h.make();
    ASSERT_EQ(model->sources().size(), 3u);
    EXPECT_TRUE(model->showsGrid());
    model->setVolumesLayout(AppModel::VolumesLayout::list);
    EXPECT_FALSE(model->showsGrid());
    model->setVolumesLayout(AppModel::VolumesLayout::grid);
    h.volumes->setVolumes(
        {hvtest::FakeVolumeList::volume("/", "root"), hvtest::FakeVolumeList::volume("/a", "a"),
         hvtest::FakeVolumeList::volume("/b", "b"), hvtest::FakeVolumeList::volume("/c", "c")});
    // The model takes the new volume list only when refreshVolumes is called.
    model->refreshVolumes();
    ASSERT_EQ(model->sources().size(), 4u);
    EXPECT_FALSE(model->showsGrid());
}

// Turning remembering off deletes the saved files and info of listed sources only, so /elsewhere
// keeps its files. Turning it back on reloads nothing.
TEST_F(AppModelSettings, RemembersScansOffDeletesSavedScansOfListedSourcesAndOnRestoresNone) {
    ModelHarness h;
    const auto now = h.clock->wallNow();
    hv::ScanStore store(h.storePath(), 0);
    hvtest::putSavedScan(store, "/", now);
    hvtest::putSavedScan(store, "/data", now);
    hvtest::putSavedScan(store, "/elsewhere", now); // of no listed source
    h.volumes->setVolumes(
        {hvtest::FakeVolumeList::volume("/", "root"), hvtest::FakeVolumeList::volume("/data", "d")});
    const auto model = h.make();
    ASSERT_TRUE(model->source("/")->savedInfo());
    ASSERT_TRUE(model->source("/data")->savedInfo());
    EXPECT_TRUE(model->source("/")->hasResults());

    model->setRemembersScans(false);
    EXPECT_FALSE(model->source("/")->savedInfo());
    EXPECT_FALSE(model->source("/data")->savedInfo());
    EXPECT_FALSE(hvtest::hasSavedScanFiles(store, "/"));
    EXPECT_FALSE(hvtest::hasSavedScanFiles(store, "/data"));
    EXPECT_TRUE(hvtest::hasSavedScanFiles(store, "/elsewhere"));

    model->setRemembersScans(true);
    EXPECT_FALSE(model->source("/")->savedInfo());
}

// Scans saved 23 hours ago are kept and those saved 25 hours ago are removed at start-up, which
// puts the cut-off between the two.
TEST_F(AppModelSettings, StartUpPrunesSavedScansOlderThanADay) {
    ModelHarness h;
    hv::ScanStore store(h.storePath(), 0);
    hvtest::putSavedScan(store, "/fresh", h.clock->wallNow() - std::chrono::hours(23));
    hvtest::putSavedScan(store, "/old", h.clock->wallNow() - std::chrono::hours(25));
    const auto model = h.make();
    EXPECT_TRUE(hvtest::hasSavedScanFiles(store, "/fresh"));
    EXPECT_FALSE(hvtest::hasSavedScanFiles(store, "/old"));
}

// / is scanned with no updater, /a has failed, and /b is scanned with an updater already in place.
// Turning live updates on yields 2 updaters: a new one for / and the kept one for /b, but none for
// the failed source.
TEST_F(AppModelSettings, UpdatesLiveMakesUpdatersOnlyForScannedSourcesAndStopsThemWhenOff) {
    ModelHarness h;
    h.volumes->setVolumes({hvtest::FakeVolumeList::volume("/", "root"),
                           hvtest::FakeVolumeList::volume("/a", "a"),
                           hvtest::FakeVolumeList::volume("/b", "b")});
    h.preferences->setValue("updatesLive", false);
    const auto model = h.make();
    // A scanned state with a null tree is enough for the updater rule.
    model->source("/")->setState(Source::State::scanned(nullptr));
    model->source("/a")->setState(Source::State::failed("no"));
    model->source("/b")->setState(Source::State::scanned(nullptr));
    const auto kept = std::make_shared<hvtest::InertLiveUpdater>();
    model->updaters()["/b"] = kept;

    model->setUpdatesLive(true);
    EXPECT_EQ(model->updaters().size(), 2u);
    EXPECT_TRUE(model->updaters().count("/"));
    EXPECT_EQ(model->updaters().at("/b"), kept); // already had one

    const auto made = std::static_pointer_cast<hvtest::InertLiveUpdater>(model->updaters().at("/"));
    // Turning live updates off empties the map and stops both the new updater and the kept one.
    model->setUpdatesLive(false);
    EXPECT_TRUE(model->updaters().empty());
    EXPECT_TRUE(made->isStopped());
    EXPECT_TRUE(kept->isStopped());
}

TEST_F(AppModelSettings, DeletingAndCollectedQueriesAskEveryHeldReport) {
    ModelHarness h;
    h.volumes->setVolumes(
        {hvtest::FakeVolumeList::volume("/", "root"), hvtest::FakeVolumeList::volume("/usb", "u")});
    const auto model = h.make();
    auto root = std::make_shared<hvtest::FakeReport>();
    auto usb = std::make_shared<hvtest::FakeReport>();
    model->reports()["/"] = root;
    model->reports()["/usb"] = usb;
    using Phase = hvtest::FakeReport::Phase;
    // isDeleting is true while any held report is counting down or deleting; idle and finished
    // count as not deleting.
    for (const auto& [phase, deleting] : {std::pair{Phase::idle, false},
                                          {Phase::finished, false},
                                          {Phase::countdown, true},
                                          {Phase::deleting, true}}) {
        usb->phase = phase;
        EXPECT_EQ(model->isDeleting(), deleting);
    }
    usb->phase = Phase::idle;
    EXPECT_FALSE(model->hasCollectedItems());

    // The USB volume goes away; its report model stays held and still counts.
    usb->collected = 2;
    h.volumes->setVolumes({hvtest::FakeVolumeList::volume("/", "root")});
    model->refreshVolumes();
    ASSERT_FALSE(model->source("/usb"));
    EXPECT_TRUE(model->hasCollectedItems());

    // currentReport needs the page's source to be listed.
    model->setPage(AppModel::Page::report("/usb"));
    // Null even though the /usb report is still held, because /usb is no longer a listed source.
    EXPECT_EQ(model->currentReport(), nullptr);
    model->setPage(AppModel::Page::report("/"));
    EXPECT_EQ(model->currentReport(), root);
}

// Only a stored date-time, or text that parses as an ISO date-time, yields a value; other text
// such as yesterday yields none.
TEST_F(AppModelSettings, RecoveredSinceReadsOnlyADate) {
    ModelHarness h;
    const auto model = h.make();
    EXPECT_FALSE(model->recoveredSince());
    h.preferences->setValue("recoveredSince", "yesterday");
    EXPECT_FALSE(model->recoveredSince());
    const QDateTime when(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    h.preferences->setValue("recoveredSince", when);
    EXPECT_EQ(model->recoveredSince(), when);
    // ISO text with milliseconds reads back as the same instant as the stored date-time.
    h.preferences->setValue("recoveredSince", when.toString(Qt::ISODateWithMs));
    EXPECT_EQ(model->recoveredSince(), when);
}

} // namespace
