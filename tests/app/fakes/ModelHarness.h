#pragma once

#include "FakeAccessProbe.h"
#include "FakeAdminLauncher.h"
#include "FakeClock.h"
#include "FakeEnvironment.h"
#include "FakeFolderChooser.h"
#include "FakeItemDeleter.h"
#include "FakeVolumeList.h"
#include "InertLiveUpdaterFactory.h"
#include "ManualScheduler.h"
#include "RecordingErrorRecorder.h"
#include "RecordingScanRunner.h"
#include "model/AppModel.h"
#include "platform/MemoryPreferences.h"

#include <QTemporaryDir>
#include <memory>

namespace hvtest {

/// The fakes an AppModel is built from in tests, kept reachable: in-memory preferences, an empty
/// environment, a clock and scheduler moved by hand, set volumes, a fixed access answer, recorded scans,
/// and a saved-scan store in a temporary folder. Change the fakes, then make().
struct ModelHarness {
    ModelHarness();

    /// A new model on the fakes (runs the start-up sequence).
    [[nodiscard]] std::unique_ptr<hv::AppModel> make();
    /// The services make() uses.
    [[nodiscard]] hv::ModelServices services();
    /// Reports check collected items against a FakeDisk of their tree instead of the real disk: for trees
    /// that were never on a disk.
    bool fakeDiskReports = false;

    QTemporaryDir folder;
    std::shared_ptr<hv::MemoryPreferences> preferences = std::make_shared<hv::MemoryPreferences>();
    std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>(clock.get());
    std::shared_ptr<FakeVolumeList> volumes = std::make_shared<FakeVolumeList>();
    std::shared_ptr<FakeAccessProbe> access = std::make_shared<FakeAccessProbe>();
    std::shared_ptr<RecordingScanRunner> scans = std::make_shared<RecordingScanRunner>();
    std::shared_ptr<FakeFolderChooser> chooser = std::make_shared<FakeFolderChooser>();
    std::shared_ptr<InertLiveUpdaterFactory> liveUpdaters = std::make_shared<InertLiveUpdaterFactory>();
    std::shared_ptr<hv::MountObserver> mountObserver;
    std::shared_ptr<RecordingErrorRecorder> errors = std::make_shared<RecordingErrorRecorder>();
    /// Empties the Waste bins of the model's reports without touching the disk.
    std::shared_ptr<FakeItemDeleter> deleter = std::make_shared<FakeItemDeleter>();
    /// Plays the administrator helper; the runner elevates `adminHelper` (root's own, so it passes the
    /// installation check) and hands off in adminRuntime().
    std::shared_ptr<FakeAdminLauncher> adminLauncher = std::make_shared<FakeAdminLauncher>();
    std::string adminHelper = "/usr/bin/true";
    /// Replaces the runner above when set (tests of the real helper).
    std::shared_ptr<hv::AdminRunner> adminRunner;
    std::vector<AppAppearance> applied;
    /// The store's folder (inside `folder`).
    [[nodiscard]] std::string storePath() const;
    /// The runtime folder ($XDG_RUNTIME_DIR of `environment`) that holds the hand-off folders.
    [[nodiscard]] std::string adminRuntime() const;
};

} // namespace hvtest
