#pragma once

#include <QByteArray>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

class AppModel;
class CrashReporting;
class Environment;
class Scheduler;
class UpdateService;

/// The environment hooks for diagnostics and scripted runs, started once the main window is up:
/// HV_CHECK_UPDATES (1 s later: a trace line, then a background check), HV_TEST_CRASH (3 s later: a
/// breadcrumb when crash reporting is configured, then a fatal crash), HV_FULLSCREEN (1 s later),
/// HV_OPEN ("about" and/or "settings", About first), HV_PINGPONG with HV_AUTOVIEW (after 3 s, that many
/// switches between the sources page and the report, with random pauses; HV_PINGPONG_FAST shortens them),
/// HV_AUTOVIEW (opens a report), HV_AUTOSCAN (scans a source or adds a folder). Every variable is read
/// when it is needed; unusable values are skipped silently. The hooks run at most once per instance (the
/// app makes one), so showing the window again repeats nothing. Main thread only; nothing is owned.
class LaunchHooks {
public:
    /// What the hooks do outside the model; the shell fills these in.
    struct Actions {
        /// Performs the first item of the application menu whose title begins with the prefix; false when
        /// there is none.
        std::function<bool(const QString& prefix)> openAppMenuItem;
        /// Titles of the visible windows, in the application's order.
        std::function<QStringList()> visibleWindowTitles;
        /// Activates the app and toggles the main window's full screen.
        std::function<void()> toggleFullScreen;
        /// Ends the process with a crash that the crash reporter records.
        std::function<void(const QString& message)> crash;
        /// A whole number from `low` to `high` inclusive, uniformly drawn.
        std::function<int(int low, int high)> random;
    };

    LaunchHooks(AppModel& model, const Environment& environment, Scheduler& scheduler, UpdateService& updater,
                CrashReporting& crashReporting, Actions actions);
    LaunchHooks(const LaunchHooks&) = delete;
    LaunchHooks& operator=(const LaunchHooks&) = delete;

    /// Runs the hooks (the first call only). Returns whether they ran.
    bool run();
    [[nodiscard]] bool hasRun() const { return m_ran; }

    /// An integer the standard way: an optional "+" or "-", then one or more decimal digits and nothing
    /// else; nothing for empty text, any other character, or a value outside the 64-bit range.
    [[nodiscard]] static std::optional<int64_t> parseInteger(const QByteArray& text);
    /// The menu prefixes HV_OPEN asks for: "About" when an item equals "about", then "Settings" when one
    /// equals "settings" (items split on ",", empty ones dropped, compared exactly).
    [[nodiscard]] static QStringList openPrefixes(const std::optional<QByteArray>& value);
    /// HV_AUTOVIEW's value as a source id: absolute (relative to `currentDirectory`), "." and ".." resolved,
    /// no trailing "/".
    [[nodiscard]] static std::string standardizedPath(const QByteArray& value,
                                                      const std::string& currentDirectory);

private:
    void checkUpdates();
    void testCrash();
    void openItem(const QString& prefix);
    void pingPong(int64_t count, std::string path);
    void pingPongStep(int64_t step, int64_t count, const std::string& path);
    /// Schedules `fn` on the main thread after `delay`, dropped when the hooks are gone by then.
    void later(int delayMs, std::function<void(LaunchHooks&)> fn);

    QPointer<AppModel> m_model;
    const Environment& m_environment;
    Scheduler& m_scheduler;
    UpdateService& m_updater;
    CrashReporting& m_crash;
    Actions m_actions;
    bool m_ran = false;
    /// Delayed steps hold this weakly, so that none runs after the hooks are gone.
    std::shared_ptr<LaunchHooks*> m_self = std::make_shared<LaunchHooks*>(this);
};

} // namespace hv
