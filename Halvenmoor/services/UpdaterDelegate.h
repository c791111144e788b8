#pragma once

#include "services/UpdateItem.h"

#include <QString>
#include <functional>
#include <optional>

namespace hv {

/// What the updater tells its owner, in the order events happen. Called on the main thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    /// The feed address to use for this request; nothing: the configured one. Asked at every request.
    [[nodiscard]] virtual std::optional<QString> feedUrlString() { return std::nullopt; }
    virtual void didLoadFeed(qsizetype itemCount) { (void)itemCount; }
    virtual void didFindValidUpdate(const UpdateItem& item) { (void)item; }
    virtual void didNotFindUpdate(const QString& reason) { (void)reason; }
    virtual void willDownloadUpdate(const UpdateItem& item) { (void)item; }
    virtual void didFailToDownload(const UpdateItem& item, const QString& error) { (void)item, (void)error; }
    virtual void didDownloadUpdate(const UpdateItem& item) { (void)item; }
    /// The update is verified and staged and installs when the app quits; `installNow` installs it at once
    /// and restarts. Answer true when the app offers the immediate installation itself.
    virtual bool willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> installNow) {
        (void)item, (void)installNow;
        return false;
    }
    virtual void willInstallUpdate(const UpdateItem& item) { (void)item; }
    virtual void didAbort(const QString& error) { (void)error; }
};

} // namespace hv
