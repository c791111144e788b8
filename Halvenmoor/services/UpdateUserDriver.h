#pragma once

#include "services/UpdateItem.h"

#include <QString>
#include <QUrl>
#include <functional>

namespace hv {

/// The windows of a check the user asked for (the dialogs live in services/ui). Each `show…` replaces what
/// the previous one showed. Replies may come at any later time on the main thread, or never.
class UpdateUserDriver {
public:
    enum class Choice { install, later, skip };

    virtual ~UpdateUserDriver() = default;
    /// Looking for updates; `cancel` stops the check.
    virtual void showChecking(std::function<void()> cancel) = 0;
    virtual void showUpdateFound(const UpdateItem& item, std::function<void(Choice)> reply) = 0;
    virtual void showDownloading(const UpdateItem& item) = 0;
    /// Staged: `reply(true)` installs and restarts now, `reply(false)` leaves it for the quit.
    virtual void showReadyToInstall(const UpdateItem& item, std::function<void(bool now)> reply) = 0;
    virtual void showUpToDate(const QString& installedVersion) = 0;
    /// The check or update failed; `downloadPage` is where the latest version can be fetched by hand.
    virtual void showError(const QString& message, const QUrl& downloadPage) = 0;
    /// Closes whatever is shown.
    virtual void dismiss() = 0;
};

} // namespace hv
