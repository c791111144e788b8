#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace hv {

/// What the views show of the updater: an update ready to install, and the version being downloaded.
/// `readyChanged` fires on every write of `ready` (a second ready update replaces the first even when it
/// looks the same); `downloadingChanged` only when the value differs. Main thread only.
class AppUpdaterState final : public QObject {
    Q_OBJECT
public:
    /// A downloaded, verified update that installs when the app quits.
    struct ReadyUpdate {
        QString version; ///< as shown to people ("1.0.2")
        /// Installs it now and restarts the app; does nothing for the fake of HV_UPDATE_READY.
        std::function<void()> installNow;
    };

    using QObject::QObject;

    [[nodiscard]] const std::optional<ReadyUpdate>& ready() const { return m_ready; }
    void setReady(ReadyUpdate ready) {
        m_ready = std::move(ready);
        emit readyChanged();
    }
    [[nodiscard]] const std::optional<QString>& downloading() const { return m_downloading; }
    void setDownloading(std::optional<QString> version) {
        if (version == m_downloading) return;
        m_downloading = std::move(version);
        emit downloadingChanged();
    }

signals:
    void readyChanged();
    void downloadingChanged();

private:
    std::optional<ReadyUpdate> m_ready;
    std::optional<QString> m_downloading;
};

} // namespace hv
