#pragma once

#include "archive/ScanStore.h"
#include "look/AppAppearance.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace hv {

class AccessProbe;
class AdminRunner;
class BackgroundPool;
class Clock;
class Environment;
class ErrorRecorder;
class FileManagerActions;
class FolderChooser;
class IconProvider;
class ItemDeleter;
class LiveUpdaterFactory;
class MountObserver;
class Preferences;
class ReportFactory;
class ScanEngine;
class ScanRunner;
class Scheduler;
class ShareSuggestions;
class SnapshotLister;
class TerminalLauncher;
class VolumeList;

/// Everything AppModel needs from outside, handed in once at construction. The app shell fills it with the
/// real implementations (platform/linux/…), tests with fakes. A member left empty gets a stand-in that
/// does nothing visible (see AppModel's constructor), except `preferences`, `environment`, `clock`,
/// `scheduler`, `volumes`, `accessProbe` and `reports`, which AppModel requires.
struct ModelServices {
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<Environment> environment;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<VolumeList> volumes;
    std::shared_ptr<AccessProbe> accessProbe;
    /// Mount changes; none: volumes are refreshed only when asked.
    std::shared_ptr<MountObserver> mountObserver;
    std::shared_ptr<IconProvider> icons;
    std::shared_ptr<FolderChooser> folderChooser;
    std::shared_ptr<FileManagerActions> fileManager;
    std::shared_ptr<ErrorRecorder> errors;
    std::shared_ptr<ShareSuggestions> shareSuggestions;
    /// Makes live updaters; none: real ones (inotify) on the clock and scheduler above.
    std::shared_ptr<LiveUpdaterFactory> liveUpdaters;
    /// Replaces the model's own scan orchestration for scan() and openReport() (tests of the sources
    /// list record the calls); none: the model scans.
    std::shared_ptr<ScanRunner> scans;
    /// Volume lookups, accounting and scanner runs; none: the engine's.
    std::shared_ptr<ScanEngine> scanEngine;
    /// Makes report models (the report folder's ReportModelFactory, or a fake); required.
    std::shared_ptr<ReportFactory> reports;
    /// Runs the administrator helper (the shell hands in AdminRunner::standard); none: a runner that finds
    /// no helper, so every administrator scan fails with "helper missing".
    std::shared_ptr<AdminRunner> adminRunner;
    /// Empties Waste bins; none: the engine's Deleter with the user's Trash.
    std::shared_ptr<ItemDeleter> deleter;
    /// Opens a terminal in a folder; none: "Open in Terminal" does nothing.
    std::shared_ptr<TerminalLauncher> terminal;
    /// Lists a volume's local snapshots; none: no snapshots.
    std::shared_ptr<SnapshotLister> snapshots;
    /// Sets the application-wide appearance; none: the appearance setting changes nothing on screen.
    std::function<void(AppAppearance)> applyAppearance;
    /// Runs saves and the model's other low-priority background work; none: BackgroundPool::shared().
    std::shared_ptr<BackgroundPool> pool;
    /// The saved-scan store; none: the standard store of `appFolder`.
    std::optional<ScanStore> store;
    /// The application's data folder name.
    QString appFolder = QStringLiteral("Halvenmoor");
    /// Watch app activation (QGuiApplication::applicationStateChanged) for the access check.
    bool watchActivation = true;
};

} // namespace hv
