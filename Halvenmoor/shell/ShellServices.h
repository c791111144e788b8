#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace hv {

class AccessProbe;
class AppModel;
class Clock;
class CrashReporting;
class Environment;
class LaunchRecord;
class PageFactory;
class QuitPrompter;
class Scheduler;
class ShareSuggestions;
class ShutdownParticipant;
class UpdateService;

/// Everything the app shell needs besides Qt, handed in once. main() fills it with the real services
/// (AppShell::realServices), tests with recording fakes. Every member is required unless said otherwise.
struct ShellServices {
    /// Takes the process's app model, creating it on first use.
    std::function<AppModel&()> model;
    std::shared_ptr<Environment> environment;
    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<AccessProbe> accessProbe;
    std::shared_ptr<LaunchRecord> launchRecord;
    std::shared_ptr<CrashReporting> crashReporting;
    std::shared_ptr<UpdateService> updater;
    std::shared_ptr<ShareSuggestions> shareSuggestions;
    std::shared_ptr<QuitPrompter> quitPrompter;
    std::shared_ptr<PageFactory> pages;
    /// Told to stop when the app quits (deep scans' helpers, deletions); may be empty.
    std::vector<std::shared_ptr<ShutdownParticipant>> shutdown;
    /// Exports the shown report's focus as CSV; none: the command does nothing.
    std::function<void()> exportCsv;
    /// Ends the process with a crash the crash reporter records; none: qFatal with the message.
    std::function<void(const QString& message)> crash;
    /// Ends the event loop once the shell has decided to quit; none: QCoreApplication::quit.
    std::function<void()> exitEventLoop;
    /// A uniformly drawn whole number in [low, high]; none: QRandomGenerator.
    std::function<int(int low, int high)> random;
};

} // namespace hv
