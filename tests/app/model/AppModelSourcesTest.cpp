/*
 * Tests of how AppModel keeps its list of sources: volumes from a fake volume list, folders added
 * by path or through the chooser, and favourites stored in preferences. Most tests set up the
 * harness fakes before h.make(), drive the model, then check the order of ids, whether Source
 * objects are kept or replaced, emitted signals, the shown page and the calls the fake scan
 * recorder saw. The access tests check that a stored full disk access answer differing from a
 * fresh probe empties the scan store and resets results. The last test checks that volume and
 * activation signals reach the model when watchActivation is set.
 */
#include "fakes/FakeReport.h"
#include "fakes/InertLiveUpdater.h"
#include "fakes/ModelHarness.h"
#include "fakes/SavedScans.h"
#include "scan/DiskScanner.h"

#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

using hv::AppModel;
using hv::Source;
using hvtest::FakeVolumeList;
using hvtest::ModelHarness;

namespace {

// Source ids in the model's order, so one expectation can check a whole ordering.
std::vector<std::string> ids(const AppModel& model) {
    std::vector<std::string> out;
    for (const auto& s : model.sources())
        out.push_back(s->id());
    return out;
}

// A real folder inside the harness's temporary folder.
std::string makeFolder(ModelHarness& h, const QString& name) {
    // mkpath also creates missing parents, and cleanPath drops trailing slashes and dot segments,
    // so the returned string equals the id the model gives the folder (checked against the added
    // folder at the end of AddFolderRoutesByWhatIsListed).
    QDir(h.folder.path()).mkpath(name);
    return QDir::cleanPath(h.folder.filePath(name)).toStdString();
}

TEST(AppModelSources, AThirdVolumeKeepsOrderAndTheSourcesAlreadyListed) {
    ModelHarness h;
    const std::string a = makeFolder(h, "a"), b = makeFolder(h, "b");
    h.volumes->setVolumes(
        {FakeVolumeList::volume("/", "root", 100, 40), FakeVolumeList::volume("/mnt/z", "zed")});
    const auto model = h.make();
    model->addFolder(a);
    model->addFolder(b);
    const auto root = model->source("/");
    const auto zed = model->source("/mnt/z");
    // Marked scanned so the refresh can be shown to keep this very Source and its state rather
    // than build a new one.
    root->setState(Source::State::scanned(nullptr));
    QSignalSpy rootKind(root.get(), &Source::kindChanged);
    QSignalSpy rootName(root.get(), &Source::nameChanged);
    QSignalSpy list(model.get(), &AppModel::sourcesChanged);

    // /media/m arrives between the two known volumes, and root's fourth figure drops from 40 to
    // 30; the expected ids keep volumes in listed order ahead of the added folders a and b.
    h.volumes->setVolumes({FakeVolumeList::volume("/", "root", 100, 30),
                           FakeVolumeList::volume("/media/m", "em"),
                           FakeVolumeList::volume("/mnt/z", "zed")});
    model->refreshVolumes();
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"/", "/media/m", "/mnt/z", a, b}));
    // Pointer equality: the refresh reuses the existing Source objects for volumes still listed.
    EXPECT_EQ(model->source("/"), root);
    EXPECT_EQ(model->source("/mnt/z"), zed);
    EXPECT_TRUE(root->state().is(Source::State::Case::scanned));
    // The kind carries fresh figures and always notifies; an unchanged name does not.
    EXPECT_EQ(rootKind.count(), 1);
    EXPECT_EQ(root->kind().volumeInfo()->availableCapacity, 30);
    EXPECT_EQ(rootName.count(), 0);
    EXPECT_EQ(list.count(), 1);

    // Nothing changed: the list still notifies, the kind still notifies.
    model->refreshVolumes();
    // sourcesChanged fires on every refresh, even when the list is the same.
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(rootKind.count(), 2);
}

TEST(AppModelSources, AVolumeUnmountedWhileItsReportIsShownLeavesTheList) {
    ModelHarness h;
    h.volumes->setVolumes({FakeVolumeList::volume("/", "root"), FakeVolumeList::volume("/media/usb", "usb")});
    const auto model = h.make();
    const auto usb = model->source("/media/usb");
    usb->setState(Source::State::scanned(nullptr));
    // The harness's updaters are InertLiveUpdater, hence the cast, so the test can ask whether the
    // unmount stopped it.
    model->startLiveUpdates(usb);
    const auto updater =
        std::static_pointer_cast<hvtest::InertLiveUpdater>(model->updaters().at("/media/usb"));
    auto scanner = std::make_shared<hv::DiskScanner>("/media/usb", hv::ScanOptions{});
    usb->setScanner(scanner);
    const auto report = std::make_shared<hvtest::FakeReport>();
    // The report is put straight into the map so openReport has one to show without a real scan.
    model->reports()["/media/usb"] = report;
    model->openReport("/media/usb");
    ASSERT_TRUE(model->page().isReportOf("/media/usb"));

    // /media/usb vanishes from the listing while its report is the shown page.
    h.volumes->setVolumes({FakeVolumeList::volume("/", "root")});
    model->refreshVolumes();
    EXPECT_EQ(model->page(), AppModel::Page::sources());
    EXPECT_TRUE(updater->isStopped());
    EXPECT_FALSE(model->updaters().count("/media/usb"));
    EXPECT_TRUE(scanner->isCancelled());
    EXPECT_EQ(ids(*model), std::vector<std::string>{"/"});
    // Its report model is left alone.
    EXPECT_EQ(model->reports().at("/media/usb"), report);

    // Mounted again: a new source, idle.
    h.volumes->setVolumes({FakeVolumeList::volume("/", "root"), FakeVolumeList::volume("/media/usb", "usb")});
    model->refreshVolumes();
    // A remount builds a new Source, so the old scanned state does not come back.
    EXPECT_NE(model->source("/media/usb"), usb);
    EXPECT_TRUE(model->source("/media/usb")->state().is(Source::State::Case::idle));
}

TEST(AppModelSources, AddFolderRoutesByWhatIsListed) {
    ModelHarness h;
    const std::string scannedFolder = makeFolder(h, "scanned"), failedFolder = makeFolder(h, "failed");
    const std::string fresh = makeFolder(h, "fresh");
    h.volumes->setVolumes({FakeVolumeList::volume("/", "root"), FakeVolumeList::volume("/media/usb", "usb")});
    const auto model = h.make();
    model->addFolder(scannedFolder);
    model->addFolder(failedFolder);
    model->source(scannedFolder)->setState(Source::State::scanned(nullptr));
    model->source(failedFolder)->setState(Source::State::failed("gone"));
    model->source("/media/usb")->setState(Source::State::scanned(nullptr));
    // Adding the two folders scanned them; the recorder is cleared so only calls from the cases
    // are counted.
    h.scans->scanned.clear();

    struct Case {
        std::string path;
        bool scans;
        std::string target;
    };
    // Only the folder already in the scanned state opens its report; the scanned volume, the idle
    // root and the failed folder are all scanned again. Each path must resolve to an existing id.
    const Case cases[] = {
        {"/media/usb/", true, "/media/usb"},       // a volume root with a trailing slash, already scanned
        {"/media/usb/../usb", true, "/media/usb"}, // dot segments resolved
        {"/", true, "/"},
        {scannedFolder + "/", false, scannedFolder}, // opens the report
        {failedFolder, true, failedFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        h.scans->scanned.clear();
        h.scans->opened.clear();
        model->addFolder(c.path);
        // The recorder the case expects must hold one call for the resolved source, and the other
        // recorder none.
        const auto& calls = c.scans ? h.scans->scanned : h.scans->opened;
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], model->source(c.target));
        EXPECT_EQ((c.scans ? h.scans->opened : h.scans->scanned).size(), 0u);
    }
    // The failed folder's rescan, the last case, leaves the page on the report the previous case
    // opened.
    EXPECT_TRUE(model->page().isReportOf(scannedFolder));

    // A new folder goes last, not a favourite, without a saved scan looked up, and is scanned.
    h.scans->scanned.clear();
    // "/./" resolves to the folder itself, so no second entry with another spelling appears.
    model->addFolder(fresh + "/./");
    EXPECT_EQ(ids(*model).back(), fresh);
    EXPECT_FALSE(model->source(fresh)->isFavorite());
    EXPECT_EQ(model->source(fresh)->name(), "fresh");
    ASSERT_EQ(h.scans->scanned.size(), 1u);
    EXPECT_EQ(h.scans->scanned[0]->id(), fresh);
    // Five: the two volumes and the three folders.
    EXPECT_EQ(ids(*model).size(), 5u);
}

TEST(AppModelSources, ChooseFolderAddsOnlyAConfirmedFolder) {
    ModelHarness h;
    const std::string folder = makeFolder(h, "picked");
    const auto model = h.make();
    // The chooser has no answer yet, so nothing is added.
    model->chooseFolder();
    EXPECT_TRUE(model->sources().empty());
    h.chooser->answer = folder;
    model->chooseFolder();
    EXPECT_EQ(ids(*model), std::vector<std::string>{folder});
}

TEST(AppModelSources, FavouritesAreStoredInListOrderAndRestoredWithoutDuplicates) {
    ModelHarness h;
    const std::string one = makeFolder(h, "one"), two = makeFolder(h, "two"), root = makeFolder(h, "vol");
    const std::string deleted = h.folder.filePath("deleted").toStdString();
    h.volumes->setVolumes({FakeVolumeList::volume("/", "root")});
    {
        const auto model = h.make();
        model->addFolder(one);
        model->addFolder(two);
        // Toggled as two then one, but stored as one then two: the stored order follows the source
        // list.
        model->toggleFavorite(two);
        model->toggleFavorite(one);
        EXPECT_EQ(h.preferences->stringListValue("favoriteFolders"),
                  (QStringList{QString::fromStdString(one), QString::fromStdString(two)}));
        // The write count shows that toggling a volume or an unknown path does not rewrite the
        // preference at all.
        const int writes = h.preferences->writeCount("favoriteFolders");
        model->toggleFavorite("/");        // a volume
        model->toggleFavorite("/nowhere"); // unknown
        EXPECT_EQ(h.preferences->writeCount("favoriteFolders"), writes);
        EXPECT_FALSE(model->source("/")->isFavorite());
    }
    // Stored with duplicates, a path that is gone (twice), and one that is now a volume's root.
    hv::ScanStore store(h.storePath(), 0);
    // Only two gets a saved scan, so restoring attaches saved info to it and not to one.
    hvtest::putSavedScan(store, two, h.clock->wallNow());
    h.preferences->setValue("favoriteFolders",
                            QStringList{QString::fromStdString(two), QString::fromStdString(deleted),
                                        QString::fromStdString(one), QString::fromStdString(two + "/"),
                                        QString::fromStdString(deleted), QString::fromStdString(root)});
    // root is now a mounted volume's root, so the folder entry stored for it must not produce a
    // second source.
    h.volumes->setVolumes({FakeVolumeList::volume("/", "root"), FakeVolumeList::volume(root, "vol")});
    const auto model = h.make();
    // Volumes first, then favourites in stored order; "two/" counts as a duplicate of two, the
    // deleted path is dropped both times, and root appears once, as a volume.
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"/", root, two, one}));
    EXPECT_TRUE(model->source(two)->isFavorite());
    EXPECT_TRUE(model->source(two)->savedInfo());
    EXPECT_FALSE(model->source(one)->savedInfo());
    EXPECT_TRUE(model->source(root)->kind().isVolume());
}

TEST(AppModelSources, AFolderThatBecomesAVolumeRootGivesWayToTheVolume) {
    ModelHarness h;
    const std::string folder = makeFolder(h, "mnt");
    h.volumes->setVolumes({FakeVolumeList::volume("/", "root")});
    const auto model = h.make();
    model->addFolder(folder);
    // A report page is open for the folder before it becomes a volume root.
    model->openReport(folder);
    h.volumes->setVolumes({FakeVolumeList::volume("/", "root"), FakeVolumeList::volume(folder, "disk")});
    model->refreshVolumes();
    // The folder's id now belongs to a volume source at the same place, and the report page
    // closes.
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"/", folder}));
    EXPECT_TRUE(model->source(folder)->kind().isVolume());
    EXPECT_EQ(model->page(), AppModel::Page::sources());
}

TEST(AppModelSources, AccessProbeReportsAChangeOnlyAgainstAStoredAnswer) {
    struct Case {
        std::optional<QVariant> stored;
        bool granted;
        bool changed;
    };
    // A change is reported only when an answer was stored and it differs from the probe; stored
    // values are read as booleans, so the string "true" against false is a change and the number 1
    // against true is not.
    const Case cases[] = {
        {std::nullopt, false, false}, {std::nullopt, true, false}, {true, true, false},   {true, false, true},
        {false, true, true},          {false, false, false},       {"true", false, true}, {1, true, false},
    };
    for (const Case& c : cases) {
        ModelHarness h;
        const auto model = h.make();
        if (c.stored)
            h.preferences->setValue("fullDiskAccessGranted", *c.stored);
        else
            h.preferences->remove("fullDiskAccessGranted");
        h.access->granted = c.granted;
        EXPECT_EQ(model->fullDiskAccessChanged(), c.changed)
            << (c.stored ? c.stored->toString().toStdString() : "none") << " -> " << c.granted;
        // Whatever was stored, the probe's answer is written back.
        EXPECT_EQ(h.preferences->boolValue("fullDiskAccessGranted"), c.granted);
    }
}

TEST(AppModelSources, AStartUpAfterAChangeOfAccessEmptiesTheStore) {
    ModelHarness h;
    hv::ScanStore store(h.storePath(), 0);
    hvtest::putSavedScan(store, "/", h.clock->wallNow());
    // Stored as granted while the harness probe answers otherwise, so making the model sees a
    // change.
    h.preferences->setValue("fullDiskAccessGranted", true);
    h.volumes->setVolumes({FakeVolumeList::volume("/", "root")});
    const auto model = h.make();
    EXPECT_FALSE(hvtest::hasSavedScanFiles(store, "/"));
    EXPECT_FALSE(model->source("/")->savedInfo());
}

TEST(AppModelSources, ForgetAllScansAfterAnAccessChangeDropsResultsAndPlainFolders) {
    ModelHarness h;
    const std::string plain = makeFolder(h, "plain"), favourite = makeFolder(h, "fav"),
                      idle = makeFolder(h, "idle");
    h.volumes->setVolumes({FakeVolumeList::volume("/", "root"), FakeVolumeList::volume("/data", "data")});
    h.access->granted = false;
    const auto model = h.make();
    model->addFolder(plain);
    model->addFolder(favourite);
    model->addFolder(idle);
    model->toggleFavorite(favourite);
    hv::ScanStore store(h.storePath(), 0);
    hvtest::putSavedScan(store, "/data", h.clock->wallNow());
    // A saved scan for a path not in the list, to show the whole store is emptied, not only listed
    // sources.
    hvtest::putSavedScan(store, "/not-listed", h.clock->wallNow());
    model->source("/data")->setSavedInfo(store.info("/data"));
    model->source(plain)->setState(Source::State::scanning());
    model->source(favourite)->setState(Source::State::scanned(nullptr));
    model->source(favourite)->setScanDate(h.clock->wallNow());
    model->source("/")->setState(Source::State::failed("no"));
    model->startLiveUpdates(model->source(favourite));
    const auto updater = std::static_pointer_cast<hvtest::InertLiveUpdater>(model->updaters().at(favourite));
    model->reports()[favourite] = std::make_shared<hvtest::FakeReport>();
    model->setPage(AppModel::Page::report(favourite));

    h.access->granted = true;
    // The start-up probe stored "not granted"; now it answers granted, so activation counts as a
    // change.
    model->applicationBecameActive(); // first probe stored "not granted" at start-up
    // plain had a result (scanning) and is not a favourite, so it goes; idle had none and stays;
    // the favourite stays but is reset.
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"/", "/data", favourite, idle}));
    const auto fav = model->source(favourite);
    EXPECT_TRUE(fav->state().is(Source::State::Case::idle));
    EXPECT_FALSE(fav->scanDate());
    EXPECT_TRUE(updater->isStopped());
    EXPECT_FALSE(model->reports().count(favourite));
    EXPECT_FALSE(model->source("/data")->savedInfo());
    // A failed state is not a result and survives the reset.
    EXPECT_TRUE(model->source("/")->state().is(Source::State::Case::failed));
    EXPECT_FALSE(hvtest::hasSavedScanFiles(store, "/data"));
    EXPECT_FALSE(hvtest::hasSavedScanFiles(store, "/not-listed"));
    EXPECT_EQ(model->page(), AppModel::Page::sources());

    // No change: nothing is forgotten.
    model->source(favourite)->setState(Source::State::scanned(nullptr));
    // The stored answer now matches the probe, so activation forgets nothing.
    model->applicationBecameActive();
    EXPECT_TRUE(model->source(favourite)->state().is(Source::State::Case::scanned));
}

TEST(AppModelSources, ObserversRefreshVolumesAndCheckAccessOnActivation) {
    ModelHarness h;
    h.volumes->setVolumes({FakeVolumeList::volume("/", "root")});
    hv::ModelServices services = h.services();
    // Without this flag the model would not be told of application state changes, and the second
    // half of the test would see nothing.
    services.watchActivation = true;
    AppModel model(services);
    const int calls = h.volumes->calls();
    // A volumesChanged signal makes the model fetch the volume list once more.
    emit h.volumes->volumesChanged();
    EXPECT_EQ(h.volumes->calls(), calls + 1);

    model.source("/")->setState(Source::State::scanned(nullptr));
    model.setPage(AppModel::Page::report("/"));
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    emit app->applicationStateChanged(Qt::ApplicationInactive);
    h.access->granted = true;
    // Changing access while inactive does nothing until an activation comes.
    emit app->applicationStateChanged(Qt::ApplicationInactive); // not an activation
    EXPECT_TRUE(model.source("/")->state().is(Source::State::Case::scanned));
    // The activation probes access, finds it changed, resets the scanned root and closes its
    // report.
    emit app->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(model.source("/")->state().is(Source::State::Case::idle));
    EXPECT_EQ(model.page(), AppModel::Page::sources());
}

} // namespace
