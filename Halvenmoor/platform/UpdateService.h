#pragma once

#include <QUrl>
#include <optional>

namespace hv {

/// The software updater as the shell reaches it: the checks, whether one can start now, the feed address
/// and its two automatic settings (which it stores itself). Failures are its own business: it shows its own
/// dialogs or logs. Main thread only. The update service replaces the stand-in below.
class UpdateService {
public:
    virtual ~UpdateService() = default;
    /// Creates the update controller; with automatic checks on, a background check follows. Called once at
    /// launch.
    virtual void start() = 0;
    /// A check the user asked for (the updater shows its own dialogs).
    virtual void checkForUpdates() = 0;
    /// A quiet check that shows something only when an update is found.
    virtual void checkInBackground() = 0;
    [[nodiscard]] virtual bool canCheckForUpdates() const = 0;
    /// The feed address; nothing when the updater has none.
    [[nodiscard]] virtual std::optional<QUrl> feedUrl() const = 0;
    [[nodiscard]] virtual bool automaticallyChecks() const = 0;
    virtual void setAutomaticallyChecks(bool on) = 0;
    [[nodiscard]] virtual bool automaticallyDownloads() const = 0;
    virtual void setAutomaticallyDownloads(bool on) = 0;
    /// The running version is below the remote minimum: the update screen replaces every page.
    [[nodiscard]] virtual bool isUpdateRequired() const = 0;
};

} // namespace hv
